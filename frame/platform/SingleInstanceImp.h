#pragma once

#include "foundation/String.h"

#include <functional>
#include <memory>

namespace Orvex {

// The platform part behind a SingleInstance: claims a user data folder for this process
// and, once claimed, listens for later copies asking it to come to the front. Made and
// used by one thread; the raise handler runs on a listening thread of the part's own.
class SingleInstanceImpInterface {
public:
    using RaiseHandler = std::function<void()>;

    virtual ~SingleInstanceImpInterface() = default;

    // Tries to become the folder's one running copy, making the folder when missing.
    // On success starts listening and calls `onRaise` for every raise request until the
    // part is destroyed, and answers false. When another live process holds the folder
    // it sends that process a raise request and answers true. A folder that cannot be
    // made or locked answers false: the start-up then reports the folder itself.
    virtual bool ClaimOrRaise(const String& folder, RaiseHandler onRaise) = 0;
};

// The POSIX part: an exclusive flock on "instance.lock" in the folder decides who runs
// (the kernel drops it when its holder dies, so a crashed copy never blocks a start);
// raise requests travel over a Unix-domain socket named after the folder.
std::unique_ptr<SingleInstanceImpInterface> MakeSingleInstanceImp();

} // namespace Orvex
