#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/platform/ThreadImp.h"

namespace Orvex::Testing {

// A thread platform part that can never start a thread, as when the system is out of
// threads.
class FailingThreadImp final : public ThreadImpInterface {
public:
    void SetStartFunc(void (*)()) override { }
    ErrorInfo* StartRunning(void (*)(void*), void*) override { return MakeError(L"Couldn't create thread"); }
    void WaitStop() override { }
    bool Running() const override { return false; }
    void LowerPriority() override { }
};

} // namespace Orvex::Testing
