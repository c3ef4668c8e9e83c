#pragma once

#include <memory>

namespace Orvex {

class CritSectionImpInterface;

// A named recursive lock. The same thread may enter it repeatedly and must leave it as
// often. The name labels the lock for whoever reads the code or a debugger; the lock
// does not use it. Any thread may enter and leave.
class CritSection {
public:
    explicit CritSection(const char* name);
    ~CritSection();

    CritSection(const CritSection&) = delete;
    CritSection& operator=(const CritSection&) = delete;

    void Enter();
    void Leave();

    const char* Name() const { return m_name; }

private:
    const char* m_name;
    std::unique_ptr<CritSectionImpInterface> m_imp;
};

// Holds a CritSection from construction to destruction.
class CritSectionLock {
public:
    explicit CritSectionLock(CritSection* section)
        : m_section(section)
    {
        m_section->Enter();
    }
    ~CritSectionLock() { m_section->Leave(); }

    CritSectionLock(const CritSectionLock&) = delete;
    CritSectionLock& operator=(const CritSectionLock&) = delete;

private:
    CritSection* m_section;
};

} // namespace Orvex
