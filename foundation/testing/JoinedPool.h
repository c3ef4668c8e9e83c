#pragma once

#include "foundation/ThreadDeleter.h"
#include "foundation/ThreadPool.h"
#include "foundation/testing/EventWaits.h"

#include <gtest/gtest.h>

#include <memory>

namespace Orvex::Testing {

// A thread pool for a test whose threads have all ended once it is gone: pool threads
// delete themselves, and a test must not end while one is still on its way out.
class JoinedPool {
public:
    explicit JoinedPool(const char* name, unsigned long keep = 2)
        : m_pool(std::make_unique<ThreadPool>(name, keep))
    {
    }

    ~JoinedPool()
    {
        m_pool.reset();
        EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(kFailureTimeoutMs));
    }

    JoinedPool(const JoinedPool&) = delete;
    JoinedPool& operator=(const JoinedPool&) = delete;

    operator ThreadPool&() { return *m_pool; }

private:
    std::unique_ptr<ThreadPool> m_pool;
};

} // namespace Orvex::Testing
