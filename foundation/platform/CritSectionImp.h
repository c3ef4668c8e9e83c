/*
 * Enter and Leave map onto a recursive mutex, so a thread already holding the section may enter it
 * again; each Enter then needs its own Leave.
 */
#pragma once

#include <memory>
#include <mutex>

namespace Orvex {

class CritSectionImpInterface {
public:
    virtual ~CritSectionImpInterface() = default;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// The standard library's recursive mutex.
class CritSectionImp final : public CritSectionImpInterface {
public:
    void Enter() override { m_mutex.lock(); }
    void Leave() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

std::unique_ptr<CritSectionImpInterface> MakeCritSectionImp();

} // namespace Orvex
