#pragma once

#include "foundation/String.h"
#include "frame/platform/SingleInstanceImp.h"

#include <memory>
#include <mutex>

namespace Orvex {

// The one-running-copy rule of a user data folder. The first question decides: either
// this process becomes the folder's running copy (and from then on hears later copies
// asking it to come to the front) or another copy already runs and has been asked to
// come to the front. The answer is kept, so the UI thread and the start-up worker may
// both ask, from any thread. Owns its platform part.
class SingleInstance {
public:
    using RaiseHandler = SingleInstanceImpInterface::RaiseHandler;

    // `onRaise` runs on a thread of the platform part, once per later copy.
    SingleInstance(
        String folder, RaiseHandler onRaise, std::unique_ptr<SingleInstanceImpInterface> imp = MakeSingleInstanceImp());

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool AlreadyRunning();

private:
    String m_folder;
    RaiseHandler m_onRaise;
    std::unique_ptr<SingleInstanceImpInterface> m_imp;
    std::once_flag m_once;
    bool m_alreadyRunning = false;
};

} // namespace Orvex
