/*
 * Forwards Enter and Leave to a platform lock that the constructor creates and holds through a
 * unique_ptr.
 */
#include "foundation/CritSection.h"

#include "foundation/platform/CritSectionImp.h"

namespace Orvex {

std::unique_ptr<CritSectionImpInterface> MakeCritSectionImp() { return std::make_unique<CritSectionImp>(); }

CritSection::CritSection(const char* name)
    : m_name(name)
    , m_imp(MakeCritSectionImp())
{
}

// Defined here, where CritSectionImp is known, so that unique_ptr can destroy it.
CritSection::~CritSection() = default;

void CritSection::Enter() { m_imp->Enter(); }

void CritSection::Leave() { m_imp->Leave(); }

} // namespace Orvex
