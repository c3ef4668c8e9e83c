#pragma once

#include "foundation/String.h"

#include <cstdint>
#include <memory>

namespace Orvex {

class TimeSpanImpInterface {
public:
    virtual ~TimeSpanImpInterface() = default;
    virtual bool operator==(const TimeSpanImpInterface& other) const = 0;
    virtual long GetTotalHours() const = 0;
    virtual long GetTotalMinutes() const = 0;
    virtual long GetTotalSeconds() const = 0;
    // The exact length in seconds.
    virtual double GetSeconds() const = 0;
    virtual std::unique_ptr<TimeSpanImpInterface> Clone() const = 0;
};

class PortableTimeImpInterface {
public:
    virtual ~PortableTimeImpInterface() = default;
    virtual int GetYear() const = 0;
    virtual int GetMonth() const = 0;
    virtual int GetDay() const = 0;
    virtual int GetHour() const = 0;
    virtual int GetMinute() const = 0;
    virtual int GetSecond() const = 0;
    virtual int GetDayOfWeek() const = 0;
    virtual std::unique_ptr<TimeSpanImpInterface> Subtract(const PortableTimeImpInterface& other) const = 0;
    virtual PortableTimeImpInterface& operator+=(const TimeSpanImpInterface& span) = 0;
    virtual PortableTimeImpInterface& operator-=(const TimeSpanImpInterface& span) = 0;
    virtual String LocalYMD() const = 0;
    virtual String LocalHM() const = 0;
    // Milliseconds since 1970-01-01 00:00:00 counted on the fields' own clock.
    virtual std::int64_t GetMilliseconds() const = 0;
    virtual std::unique_ptr<PortableTimeImpInterface> Clone() const = 0;
};

// A length in seconds.
class TimeSpanImp final : public TimeSpanImpInterface {
public:
    explicit TimeSpanImp(double seconds)
        : m_seconds(seconds)
    {
    }

    bool operator==(const TimeSpanImpInterface& other) const override;
    long GetTotalHours() const override;
    long GetTotalMinutes() const override;
    long GetTotalSeconds() const override;
    double GetSeconds() const override { return m_seconds; }
    std::unique_ptr<TimeSpanImpInterface> Clone() const override;

private:
    double m_seconds;
};

// Calendar fields kept as a 64-bit count of milliseconds since 1970-01-01 00:00:00,
// broken down with the C library's zone-free calendar (timegm/gmtime_r), so every set
// of fields is held exactly whatever the process's time zone, daylight-saving gaps
// included.
class PortableTimeImp final : public PortableTimeImpInterface {
public:
    explicit PortableTimeImp(std::int64_t milliseconds)
        : m_milliseconds(milliseconds)
    {
    }

    int GetYear() const override;
    int GetMonth() const override;
    int GetDay() const override;
    int GetHour() const override;
    int GetMinute() const override;
    int GetSecond() const override;
    int GetDayOfWeek() const override;
    std::unique_ptr<TimeSpanImpInterface> Subtract(const PortableTimeImpInterface& other) const override;
    PortableTimeImpInterface& operator+=(const TimeSpanImpInterface& span) override;
    PortableTimeImpInterface& operator-=(const TimeSpanImpInterface& span) override;
    String LocalYMD() const override;
    String LocalHM() const override;
    std::int64_t GetMilliseconds() const override { return m_milliseconds; }
    std::unique_ptr<PortableTimeImpInterface> Clone() const override;

private:
    String FormatLocal(const char* pattern) const;

    std::int64_t m_milliseconds;
};

// The C library's offset of local time from UTC, in seconds, at the given UTC fields
// (fields out of range carry over, as 1 June + 30 * 48 minutes is 2 June).
long imp_GetLocalOffset(int year, int month, int day, int hour, int minute);
// Re-reads the process's time zone (TZ) into the C library.
void imp_InitialiseZone();
int imp_GetLocalYear();
bool imp_StartMillisecsCount();
std::uint32_t imp_GetMillisecsCount();

} // namespace Orvex
