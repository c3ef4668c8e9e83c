#pragma once

#include "foundation/String.h"

#include <cstdint>
#include <memory>

namespace Orvex {

class PortableTimeImpInterface;
class TimeSpanImpInterface;

// A length of time in seconds, possibly fractional or negative; the difference of two
// calendar times and the step by which one is moved. A value type: copies are
// independent. Any thread may use its own copies.
class TimeSpan {
public:
    TimeSpan();
    explicit TimeSpan(double seconds);
    // Built on a given platform part (tests pass a fake).
    explicit TimeSpan(std::unique_ptr<TimeSpanImpInterface> imp);
    TimeSpan(const TimeSpan& other);
    TimeSpan& operator=(const TimeSpan& other);
    ~TimeSpan();

    bool operator==(const TimeSpan& other) const;

    // The whole number of hours, minutes or seconds, truncated toward zero.
    long GetTotalHours() const;
    long GetTotalMinutes() const;
    long GetTotalSeconds() const;

private:
    friend class PortableTime;

    static std::unique_ptr<TimeSpanImpInterface> MakeImp(double seconds);

    std::unique_ptr<TimeSpanImpInterface> m_imp;
};

// A calendar time held as plain fields (year, month, day, hour, minute, second) with no
// zone of its own; UTCTime and LocalTime say which clock the fields belong to. Fields
// keep whole seconds. A value type: copies are independent; any thread may use its own
// copies. LocalTime conversions need the zone table built by InitialiseZone.
class PortableTime {
public:
    virtual ~PortableTime();

    int GetYear() const;
    int GetMonth() const; // 1 to 12
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday to 7 = Saturday

    // Compares the fields: year, month, day, hour, minute, second.
    bool operator<(const PortableTime& other) const;

    // "2026/03/07" or "20260307".
    String YMD(bool separators) const;
    // "2026/03/07 09:05" or "202603070905".
    String YMDHM(bool separators) const;
    // "2026/03/07 09:05:02" or "20260307090502".
    String YMDHMS(bool separators) const;

    // The fields taken as UTC, converted to local time by the C library and formatted
    // as "Saturday March 07 2026" and "09:05".
    String LocalYMD() const;
    String LocalHM() const;

    // The span from `other` to this time. Differences beyond 2^31 milliseconds (about
    // 24.8 days) wrap around: they are cut to a signed 32-bit count of milliseconds
    // before being cut to whole seconds.
    TimeSpan operator-(const PortableTime& other) const;
    PortableTime& operator+=(const TimeSpan& span);
    PortableTime& operator-=(const TimeSpan& span);

    // Build and free the process-wide zone table that LocalTime(const UTCTime&) uses.
    // Called once at start-up and at shutdown, while no other thread converts times.
    static void InitialiseZone();
    static void Terminate();

protected:
    PortableTime(int year, int month, int day, int hour, int minute, int second);
    explicit PortableTime(std::unique_ptr<PortableTimeImpInterface> imp);
    PortableTime(const PortableTime& other);
    PortableTime& operator=(const PortableTime& other);

    // The platform part for the given fields, or for the current UTC time to the second.
    static std::unique_ptr<PortableTimeImpInterface> MakeImp(
        int year, int month, int day, int hour, int minute, int second);
    static std::unique_ptr<PortableTimeImpInterface> MakeImp();

private:
    std::unique_ptr<PortableTimeImpInterface> m_imp;
};

// The fields of a UTC time.
class UTCTime : public PortableTime {
public:
    // 1 January 1970 00:00:00.
    UTCTime();
    UTCTime(int year, int month, int day, int hour, int minute, int second);
    // Built on a given platform part (tests pass a fake).
    explicit UTCTime(std::unique_ptr<PortableTimeImpInterface> imp);
    UTCTime(const UTCTime& other) = default;
    UTCTime& operator=(const UTCTime& other) = default;

    // The current UTC time, to the second.
    static UTCTime GetTimeNow();

private:
    struct NowTag { };
    explicit UTCTime(NowTag);
};

// The fields of a local wall-clock time.
class LocalTime : public PortableTime {
public:
    LocalTime(int year, int month, int day, int hour, int minute, int second);
    // Built on a given platform part (tests pass a fake).
    explicit LocalTime(std::unique_ptr<PortableTimeImpInterface> imp);
    // Converts with the zone table: the January offset before the year's first
    // transition and from its second on, the June offset between them.
    explicit LocalTime(const UTCTime& utc);
    LocalTime(const LocalTime& other) = default;
    LocalTime& operator=(const LocalTime& other) = default;

    // LocalTime(UTCTime::GetTimeNow()).
    static LocalTime GetTimeNow();
};

// The current local year.
int GetLocalYear();

// The zone facts of `year`, found by probing the C library's local-time conversion at
// UTC times: the offsets (local minus UTC, whole seconds) at 1 January and 1 June
// 00:00, whether they differ, and if so the year's two transitions. Each transition is
// the first half-hour (UTC) at which the new offset applies: the first is where the
// January offset gives way, the second where the June offset does.
// Without transitions both transition times are left unchanged. A second transition
// not found by the end of the year is reported as 1 January 00:00 of the next year.
void GetTimeZoneInfo(int year, TimeSpan& januaryOffset, TimeSpan& juneOffset, bool& offsetsDiffer,
    UTCTime& firstTransition, UTCTime& secondTransition);

// Whether the millisecond counter is available.
bool StartMillisecsCount();
// Milliseconds since an arbitrary start, from a monotonic clock; wraps at 2^32, so take
// differences in unsigned 32-bit arithmetic.
std::uint32_t GetMillisecsCount();

} // namespace Orvex
