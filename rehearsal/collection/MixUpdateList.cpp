/*
 * Keeps, in memory and in the settings list "MixUpdateInfo", one line per production code saying
 * when its mix was last obtained. A mutex guards the in-memory copy, and settings are read and
 * written outside it.
 */
#include "rehearsal/collection/MixUpdateList.h"

#include "foundation/PortableTime.h"
#include "rehearsal/app/Settings.h"

using namespace Orvex;

namespace {

const wchar_t* const kListName = L"MixUpdateInfo";

} // namespace

MixUpdateList::MixUpdateList(Settings& settings)
    : m_settings(settings)
{
}

void MixUpdateList::Load()
{
    const VArray<String> list = m_settings.List(kListName);
    std::lock_guard lock(m_lock);
    // The settings read happens before the lock, so the lock covers only the swap.
    m_mixUpdates = list;
}

void MixUpdateList::MarkMixObtained(String mixName)
{
    const UTCTime now = UTCTime::GetTimeNow();
    const String entry = mixName + L" " + now.LocalYMD() + L" - " + now.LocalHM();
    VArray<String> list;
    {
        std::lock_guard lock(m_lock);
        unsigned long at = 0;
        // Matches the first entry that contains `mixName` anywhere in its text, not only as its
        // leading code.
        while (at < m_mixUpdates.Count() && m_mixUpdates[at].Find(mixName) < 0)
            ++at;
        if (at < m_mixUpdates.Count())
            m_mixUpdates[at] = entry;
        else
            m_mixUpdates.Add(entry);
        list = m_mixUpdates;
    }
    // Writes a copy taken under the lock, so a slow write never holds the lock.
    m_settings.WriteList(kListName, list);
}

VArray<String> MixUpdateList::MixUpdates() const
{
    std::lock_guard lock(m_lock);
    return m_mixUpdates;
}
