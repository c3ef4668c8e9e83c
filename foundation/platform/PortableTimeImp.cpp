/*
 * Holds a time as signed milliseconds since 1970. timegm builds that count from fields and
 * gmtime_r breaks it back down, so neither direction depends on the process's zone. Only the
 * formatting, the local offset and the local year read the zone, through localtime_r. Spans are
 * doubles of seconds, rounded to whole milliseconds when applied to a time. A separate 32-bit
 * count comes from the monotonic clock.
 */
#include "foundation/platform/PortableTimeImp.h"

#include "foundation/CritSection.h"
#include "foundation/PortableTime.h"

#include <cmath>
#include <ctime>

namespace Orvex {

namespace {

    // Guards the source of the current time.
    CritSection& TimeImpSection()
    {
        // A function-local static is built on first call, which the language makes thread-safe, so
        // the section exists before any caller locks it.
        static CritSection section("TimeImp");
        return section;
    }

    std::time_t CurrentSeconds()
    {
        CritSectionLock lock(&TimeImpSection());
        std::timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    }

    std::time_t FieldsToSeconds(int year, int month, int day, int hour, int minute, int second)
    {
        std::tm fields {};
        // The C fields count years from 1900 and months from 0, so year 1999 and month 12 become
        // 99 and 11.
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        // timegm reads the fields as UTC and carries out-of-range ones over, so minute 90 becomes
        // minute 30 of the next hour.
        return timegm(&fields);
    }

    // Whole seconds, rounded down so that times before 1970 break down correctly.
    std::time_t FloorSeconds(std::int64_t milliseconds)
    {
        std::int64_t seconds = milliseconds / 1000;
        // Division truncates toward zero, so -1500 ms gives -1 with remainder -500; the negative
        // remainder steps it to -2, the floor.
        if (milliseconds % 1000 < 0)
            --seconds;
        return static_cast<std::time_t>(seconds);
    }

    std::tm Breakdown(std::int64_t milliseconds)
    {
        const std::time_t seconds = FloorSeconds(milliseconds);
        std::tm fields {};
        gmtime_r(&seconds, &fields);
        return fields;
    }

    // Rounds to the nearest millisecond, so a span under half a millisecond leaves a time
    // unchanged.
    std::int64_t SpanMilliseconds(const TimeSpanImpInterface& span) { return std::llround(span.GetSeconds() * 1000.0); }

    // Truncation is toward zero, so -5400 seconds give -1 total hours, not -2.
    long Truncate(double value) { return static_cast<long>(std::trunc(value)); }

} // namespace

bool TimeSpanImp::operator==(const TimeSpanImpInterface& other) const { return m_seconds == other.GetSeconds(); }

long TimeSpanImp::GetTotalHours() const { return Truncate(m_seconds / 3600.0); }

long TimeSpanImp::GetTotalMinutes() const { return Truncate(m_seconds / 60.0); }

long TimeSpanImp::GetTotalSeconds() const { return Truncate(m_seconds); }

std::unique_ptr<TimeSpanImpInterface> TimeSpanImp::Clone() const { return std::make_unique<TimeSpanImp>(m_seconds); }

int PortableTimeImp::GetYear() const { return Breakdown(m_milliseconds).tm_year + 1900; }

int PortableTimeImp::GetMonth() const { return Breakdown(m_milliseconds).tm_mon + 1; }

int PortableTimeImp::GetDay() const { return Breakdown(m_milliseconds).tm_mday; }

int PortableTimeImp::GetHour() const { return Breakdown(m_milliseconds).tm_hour; }

int PortableTimeImp::GetMinute() const { return Breakdown(m_milliseconds).tm_min; }

int PortableTimeImp::GetSecond() const { return Breakdown(m_milliseconds).tm_sec; }

// tm_wday counts from 0 on Sunday, so days come out 1 to 7 with Sunday as 1.
int PortableTimeImp::GetDayOfWeek() const { return Breakdown(m_milliseconds).tm_wday + 1; }

std::unique_ptr<TimeSpanImpInterface> PortableTimeImp::Subtract(const PortableTimeImpInterface& other) const
{
    // The difference is kept in a signed 32-bit count of milliseconds, as callers have
    // always had it; C++20 makes the narrowing wrap modulo 2^32 rather than undefined.
    const std::int64_t difference = m_milliseconds - other.GetMilliseconds();
    const auto milliseconds = static_cast<std::int32_t>(difference);
    // The integer division truncates toward zero before the conversion to double, so 1999 ms give
    // 1 second and -1999 ms give -1.
    return std::make_unique<TimeSpanImp>(static_cast<double>(milliseconds / 1000));
}

PortableTimeImpInterface& PortableTimeImp::operator+=(const TimeSpanImpInterface& span)
{
    m_milliseconds += SpanMilliseconds(span);
    return *this;
}

PortableTimeImpInterface& PortableTimeImp::operator-=(const TimeSpanImpInterface& span)
{
    m_milliseconds -= SpanMilliseconds(span);
    return *this;
}

String PortableTimeImp::FormatLocal(const char* pattern) const
{
    const std::time_t seconds = FloorSeconds(m_milliseconds);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return String();
    char text[128];
    // strftime returns 0 when the text overflows 128 bytes, making the result empty; otherwise
    // length is under 128 and indexes inside the buffer.
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    text[length] = '\0';
    return DecodeFromUTF8(text);
}

String PortableTimeImp::LocalYMD() const { return FormatLocal("%A %B %d %Y"); }

String PortableTimeImp::LocalHM() const { return FormatLocal("%R"); }

std::unique_ptr<PortableTimeImpInterface> PortableTimeImp::Clone() const
{
    return std::make_unique<PortableTimeImp>(m_milliseconds);
}

std::unique_ptr<PortableTimeImpInterface> PortableTime::MakeImp(
    int year, int month, int day, int hour, int minute, int second)
{
    const std::time_t seconds = FieldsToSeconds(year, month, day, hour, minute, second);
    // Built from whole seconds, so a time made from fields always has a zero millisecond part.
    return std::make_unique<PortableTimeImp>(static_cast<std::int64_t>(seconds) * 1000);
}

std::unique_ptr<PortableTimeImpInterface> PortableTime::MakeImp()
{
    return std::make_unique<PortableTimeImp>(static_cast<std::int64_t>(CurrentSeconds()) * 1000);
}

std::unique_ptr<TimeSpanImpInterface> TimeSpan::MakeImp(double seconds)
{
    return std::make_unique<TimeSpanImp>(seconds);
}

long imp_GetLocalOffset(int year, int month, int day, int hour, int minute)
{
    // The fields are taken as UTC; tm_gmtoff of their local breakdown is seconds east of UTC, as
    // 3600 for one hour ahead, and a failed breakdown gives 0.
    const std::time_t seconds = FieldsToSeconds(year, month, day, hour, minute, 0);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return 0;
    return local.tm_gmtoff;
}

void imp_InitialiseZone() { tzset(); }

int imp_GetLocalYear()
{
    const std::time_t now = CurrentSeconds();
    std::tm local {};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

bool imp_StartMillisecsCount()
{
    std::timespec now {};
    return clock_gettime(CLOCK_MONOTONIC, &now) == 0;
}

std::uint32_t imp_GetMillisecsCount()
{
    std::timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds
        = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Cut to 32 bits, the count wraps after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(milliseconds);
}

} // namespace Orvex
