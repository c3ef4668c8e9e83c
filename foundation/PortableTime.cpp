/*
 * Calendar times and spans are handles over platform parts: each TimeSpan and PortableTime owns
 * one, copies clone it, and field reads and arithmetic are forwarded to it. Comparison and the
 * text formats are computed here from the field getters. For local time, InitialiseZone probes the
 * platform's offset function once and builds a table for three years around the current local
 * year. LocalTime(const UTCTime&) then looks the offset up in that table, so conversions belong
 * between InitialiseZone and Terminate.
 */
#include "foundation/PortableTime.h"

#include "foundation/platform/PortableTimeImp.h"

#include <cassert>
#include <utility>

namespace Orvex {

// TimeSpan

TimeSpan::TimeSpan()
    : TimeSpan(0.0)
{
}

TimeSpan::TimeSpan(double seconds)
    : m_imp(MakeImp(seconds))
{
}

TimeSpan::TimeSpan(std::unique_ptr<TimeSpanImpInterface> imp)
    : m_imp(std::move(imp))
{
}

TimeSpan::TimeSpan(const TimeSpan& other)
    : m_imp(other.m_imp->Clone())
{
}

TimeSpan& TimeSpan::operator=(const TimeSpan& other)
{
    // Each assignment clones, so two times never share a platform part.
    if (this != &other)
        m_imp = other.m_imp->Clone();
    return *this;
}

TimeSpan::~TimeSpan() = default;

bool TimeSpan::operator==(const TimeSpan& other) const { return *m_imp == *other.m_imp; }

long TimeSpan::GetTotalHours() const { return m_imp->GetTotalHours(); }

long TimeSpan::GetTotalMinutes() const { return m_imp->GetTotalMinutes(); }

long TimeSpan::GetTotalSeconds() const { return m_imp->GetTotalSeconds(); }

// PortableTime

PortableTime::PortableTime(int year, int month, int day, int hour, int minute, int second)
    : m_imp(MakeImp(year, month, day, hour, minute, second))
{
}

PortableTime::PortableTime(std::unique_ptr<PortableTimeImpInterface> imp)
    : m_imp(std::move(imp))
{
}

PortableTime::PortableTime(const PortableTime& other)
    : m_imp(other.m_imp->Clone())
{
}

PortableTime& PortableTime::operator=(const PortableTime& other)
{
    if (this != &other)
        m_imp = other.m_imp->Clone();
    return *this;
}

PortableTime::~PortableTime() = default;

int PortableTime::GetYear() const { return m_imp->GetYear(); }

int PortableTime::GetMonth() const { return m_imp->GetMonth(); }

int PortableTime::GetDay() const { return m_imp->GetDay(); }

int PortableTime::GetHour() const { return m_imp->GetHour(); }

int PortableTime::GetMinute() const { return m_imp->GetMinute(); }

int PortableTime::GetSecond() const { return m_imp->GetSecond(); }

int PortableTime::GetDayOfWeek() const { return m_imp->GetDayOfWeek(); }

bool PortableTime::operator<(const PortableTime& other) const
{
    // Fields are compared from the most significant down, and the first that differs decides:
    // 2026/03/30 is before 2026/04/01 because month 3 is below 4, whatever the days.
    const int mine[] = { GetYear(), GetMonth(), GetDay(), GetHour(), GetMinute(), GetSecond() };
    const int theirs[]
        = { other.GetYear(), other.GetMonth(), other.GetDay(), other.GetHour(), other.GetMinute(), other.GetSecond() };
    for (int i = 0; i < 6; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i];
    }
    return false;
}

String PortableTime::YMD(bool separators) const
{
    String text;
    text << GetYear();
    if (separators)
        text << L"/";
    text << leadzero << width(2) << GetMonth();
    if (separators)
        text << L"/";
    text << leadzero << width(2) << GetDay();
    return text;
}

String PortableTime::YMDHM(bool separators) const
{
    String text = YMD(separators);
    if (separators)
        text << L" ";
    text << leadzero << width(2) << GetHour();
    if (separators)
        text << L":";
    text << leadzero << width(2) << GetMinute();
    return text;
}

String PortableTime::YMDHMS(bool separators) const
{
    String text = YMDHM(separators);
    if (separators)
        text << L":";
    text << leadzero << width(2) << GetSecond();
    return text;
}

String PortableTime::LocalYMD() const { return m_imp->LocalYMD(); }

String PortableTime::LocalHM() const { return m_imp->LocalHM(); }

// The platform part returned by Subtract becomes the new TimeSpan's own part.
TimeSpan PortableTime::operator-(const PortableTime& other) const { return TimeSpan(m_imp->Subtract(*other.m_imp)); }

PortableTime& PortableTime::operator+=(const TimeSpan& span)
{
    *m_imp += *span.m_imp;
    return *this;
}

PortableTime& PortableTime::operator-=(const TimeSpan& span)
{
    *m_imp -= *span.m_imp;
    return *this;
}

// UTCTime

UTCTime::UTCTime()
    : PortableTime(1970, 1, 1, 0, 0, 0)
{
}

UTCTime::UTCTime(int year, int month, int day, int hour, int minute, int second)
    : PortableTime(year, month, day, hour, minute, second)
{
}

UTCTime::UTCTime(std::unique_ptr<PortableTimeImpInterface> imp)
    : PortableTime(std::move(imp))
{
}

UTCTime::UTCTime(NowTag)
    : PortableTime(MakeImp())
{
}

UTCTime UTCTime::GetTimeNow() { return UTCTime(NowTag {}); }

// The zone table

namespace {

    struct ZoneYear {
        // The year this record describes; OffsetFor re-dates times of other years to it.
        int year = 0;
        TimeSpan januaryOffset;
        TimeSpan juneOffset;
        // False when 1 January and 1 June share an offset; the transitions are then not filled,
        // and OffsetFor uses januaryOffset for every date.
        bool offsetsDiffer = false;
        // Both in UTC: juneOffset applies from firstTransition up to secondTransition, and
        // januaryOffset applies outside that range.
        UTCTime firstTransition;
        UTCTime secondTransition;
    };

    struct ZoneTable {
        // The local year when InitialiseZone ran; RecordFor compares against it to pick a slot.
        int referenceYear = 0;
        ZoneYear years[3]; // referenceYear - 1, referenceYear, referenceYear + 1
    };

    // Written by InitialiseZone and Terminate only, while no other thread converts.
    std::unique_ptr<ZoneTable> s_zoneTable;

    // Half an hour in seconds, the probing step of FindTransition.
    constexpr int kHalfHour = 30 * 60;

    long OffsetAt(const UTCTime& time)
    {
        return imp_GetLocalOffset(time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(), time.GetMinute());
    }

    // The first half-hour, from the 1st of `firstMonth` on, at which the offset no longer
    // equals `reference`: the moment the new offset applies. The first month whose 1st has another offset holds the
    // change in the month before it; there, the last day (counting down from the 30th) whose 00:00 still has
    // `reference` is probed by half-hours. The probe may run past that day: a change on the 31st, or in the first hours
    // of the next month, is found on a later day. Returns false when no month up to the next 1 January changes.
    bool FindTransition(int year, int firstMonth, long reference, UTCTime& transition)
    {
        int changedMonth = 0;
        // Looks for the first month whose 1st at 00:00 no longer has the reference offset.
        for (int month = firstMonth; month <= 13; ++month) {
            if (imp_GetLocalOffset(year, month, 1, 0, 0) != reference) {
                changedMonth = month;
                break;
            }
        }
        if (changedMonth == 0)
            return false;

        // The 1st of searchedMonth always has the reference: either the loop checked it, or it is
        // the 1 January or 1 June the reference came from. The day search below therefore stops
        // there at worst.
        const int searchedMonth = changedMonth - 1;
        int day = 30;
        while (day > 1 && imp_GetLocalOffset(year, searchedMonth, day, 0, 0) != reference)
            --day;

        UTCTime probe(year, searchedMonth, day, 0, 0, 0);
        const UTCTime end(year, changedMonth, 1, 0, 0, 0);
        const TimeSpan halfHour(kHalfHour);
        // Example: a change at 01:00 UTC on 29 March with a January reference gives changedMonth
        // 4. 30 March already differs but 29 March 00:00 does not, so probing finds 00:30
        // unchanged and stops at 01:00. If no half-hour before the 1st differs, the probe ends on
        // the 1st itself, which does differ.
        while (probe < end) {
            probe += halfHour;
            if (OffsetAt(probe) != reference)
                break;
        }
        transition = probe;
        return true;
    }

    const ZoneYear& RecordFor(const ZoneTable& table, int year)
    {
        // Years before the table use its first record and years after it the last, so every year
        // resolves to a record.
        if (year < table.referenceYear)
            return table.years[0];
        if (year == table.referenceYear)
            return table.years[1];
        return table.years[2];
    }

    TimeSpan OffsetFor(const ZoneYear& record, const UTCTime& utc)
    {
        if (!record.offsetsDiffer)
            return record.januaryOffset;
        // A time of another year is placed at its date in the record's year, so that
        // years beyond the table follow the nearest year's rules.
        const UTCTime when(record.year, utc.GetMonth(), utc.GetDay(), utc.GetHour(), utc.GetMinute(), utc.GetSecond());
        // Example: with reference year 2026, a time on 10 July 2030 takes the 2027 record and is
        // compared as 10 July 2027 against that year's transitions.
        if (when < record.firstTransition)
            return record.januaryOffset;
        if (when < record.secondTransition)
            return record.juneOffset;
        return record.januaryOffset;
    }

} // namespace

void GetTimeZoneInfo(int year, TimeSpan& januaryOffset, TimeSpan& juneOffset, bool& offsetsDiffer,
    UTCTime& firstTransition, UTCTime& secondTransition)
{
    // Offsets are sampled at 00:00 UTC on 1 January and 1 June; when they differ, the year is
    // treated as having one change before June and one after.
    const long january = imp_GetLocalOffset(year, 1, 1, 0, 0);
    const long june = imp_GetLocalOffset(year, 6, 1, 0, 0);
    januaryOffset = TimeSpan(static_cast<double>(january));
    juneOffset = TimeSpan(static_cast<double>(june));
    offsetsDiffer = january != june;
    if (!offsetsDiffer)
        return;
    // The January offset changes by 1 June, so the first search always succeeds.
    FindTransition(year, 2, january, firstTransition);
    // The second search starts in July with the June offset. If no change is found, the second
    // transition is the next 1 January, so the June offset lasts to the end of the year.
    if (!FindTransition(year, 7, june, secondTransition))
        secondTransition = UTCTime(year + 1, 1, 1, 0, 0, 0);
}

void PortableTime::InitialiseZone()
{
    imp_InitialiseZone();
    // The table is filled completely before it replaces s_zoneTable, so the old table stays in
    // place until the new one is whole.
    auto table = std::make_unique<ZoneTable>();
    table->referenceYear = imp_GetLocalYear();
    for (int i = 0; i < 3; ++i) {
        ZoneYear& record = table->years[i];
        // For a local year of 2026, the records hold 2025, 2026 and 2027.
        record.year = table->referenceYear - 1 + i;
        GetTimeZoneInfo(record.year, record.januaryOffset, record.juneOffset, record.offsetsDiffer,
            record.firstTransition, record.secondTransition);
    }
    s_zoneTable = std::move(table);
}

// After this, LocalTime(const UTCTime&) finds no table until InitialiseZone runs again.
void PortableTime::Terminate() { s_zoneTable.reset(); }

// LocalTime

LocalTime::LocalTime(int year, int month, int day, int hour, int minute, int second)
    : PortableTime(year, month, day, hour, minute, second)
{
}

LocalTime::LocalTime(std::unique_ptr<PortableTimeImpInterface> imp)
    : PortableTime(std::move(imp))
{
}

LocalTime::LocalTime(const UTCTime& utc)
    : PortableTime(utc)
{
    assert(s_zoneTable && "PortableTime::InitialiseZone must run before local conversions");
    // The fields start as the UTC ones and the table's offset is added: 12:00 UTC with an offset
    // of 3600 seconds gives 13:00. Without a table, when asserts are off, the UTC fields are kept.
    if (s_zoneTable)
        *this += OffsetFor(RecordFor(*s_zoneTable, utc.GetYear()), utc);
}

LocalTime LocalTime::GetTimeNow() { return LocalTime(UTCTime::GetTimeNow()); }

// Free functions

int GetLocalYear() { return imp_GetLocalYear(); }

bool StartMillisecsCount() { return imp_StartMillisecsCount(); }

std::uint32_t GetMillisecsCount() { return imp_GetMillisecsCount(); }

} // namespace Orvex
