/*
 * Tests the portable time types. UTCTime and LocalTime hold calendar fields with getters,
 * formatting, comparison and TimeSpan arithmetic. LocalTime(utc) converts through a zone table.
 * GetTimeZoneInfo probes a zone's offsets and daylight-saving transitions. Where possible, results
 * are checked against the C library's timegm and localtime_r under a TZ set by ScopedTimeZone.
 * Tests that convert between zones call PortableTime::InitialiseZone after setting TZ.
 * ScopedTimeZone's destructor calls Terminate and restores TZ, so zones do not leak between tests.
 */
#include "foundation/PortableTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using Orvex::LocalTime;
using Orvex::PortableTime;
using Orvex::String;
using Orvex::TimeSpan;
using Orvex::UTCTime;

namespace {

// Converts to UTF-8 so gtest can compare with narrow literals and print failures readably.
std::string Text(const String& s) { return Orvex::ToUTF8(s); }

// Reads the fields as UTC and returns seconds since the epoch through timegm, which ignores TZ.
// tm_year counts from 1900 and tm_mon from 0.
std::time_t CLibrarySeconds(const PortableTime& t)
{
    std::tm fields {};
    fields.tm_year = t.GetYear() - 1900;
    fields.tm_mon = t.GetMonth() - 1;
    fields.tm_mday = t.GetDay();
    fields.tm_hour = t.GetHour();
    fields.tm_min = t.GetMinute();
    fields.tm_sec = t.GetSecond();
    return timegm(&fields);
}

// The C library's local-minus-UTC offset, in seconds, at a UTC time.
long CLibraryOffset(const UTCTime& t)
{
    const std::time_t seconds = CLibrarySeconds(t);
    std::tm local {};
    localtime_r(&seconds, &local);
    // tm_gmtoff is seconds east of UTC, for example 3600 for London in summer and -18000 for New
    // York in winter.
    return local.tm_gmtoff;
}

// Takes t by value, so the caller's time is left unchanged.
UTCTime Plus(UTCTime t, double seconds)
{
    t += TimeSpan(seconds);
    return t;
}

// Sets TZ for the C library for the life of the object and frees the zone table at the
// end, so no later test sees this zone.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // Remembers any previous TZ, so the destructor restores it rather than unsetting it.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ. Without it, localtime_r could keep the previous
        // zone.
        tzset();
    }
    ~ScopedTimeZone()
    {
        PortableTime::Terminate();
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Not copyable: each copy's destructor would restore TZ and call Terminate again.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

// Seconds in an hour. Offsets and spans in these tests are in seconds.
constexpr long kHour = 3600;

TEST(PortableTime, FormatsDatesWithAndWithoutSeparators)
{
    const struct {
        UTCTime time;
        const char* ymd;
        const char* ymdhm;
        const char* ymdhms;
        const char* ymdPlain;
        const char* ymdhmPlain;
        const char* ymdhmsPlain;
    } cases[] = {
        { UTCTime(2026, 3, 7, 9, 5, 2), "2026/03/07", "2026/03/07 09:05", "2026/03/07 09:05:02", "20260307",
            "202603070905", "20260307090502" },
        { UTCTime(1999, 12, 31, 23, 59, 59), "1999/12/31", "1999/12/31 23:59", "1999/12/31 23:59:59", "19991231",
            "199912312359", "19991231235959" },
        { UTCTime(2024, 1, 1, 0, 0, 0), "2024/01/01", "2024/01/01 00:00", "2024/01/01 00:00:00", "20240101",
            "202401010000", "20240101000000" },
    };
    // true separates the fields with '/', ' ' and ':'; false runs the digits together, for example
    // "20260307090502".
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.time.YMD(true)), c.ymd);
        EXPECT_EQ(Text(c.time.YMDHM(true)), c.ymdhm);
        EXPECT_EQ(Text(c.time.YMDHMS(true)), c.ymdhms);
        EXPECT_EQ(Text(c.time.YMD(false)), c.ymdPlain);
        EXPECT_EQ(Text(c.time.YMDHM(false)), c.ymdhmPlain);
        EXPECT_EQ(Text(c.time.YMDHMS(false)), c.ymdhmsPlain);
    }
}

TEST(PortableTime, GettersGiveTheFieldsAndTheDayOfTheWeek)
{
    const struct {
        int year, month, day, hour, minute, second;
        // The cases fix the numbering: 1 is Sunday and 7 is Saturday.
        int dayOfWeek;
    } cases[] = {
        { 2026, 3, 8, 12, 0, 0, 1 }, // Sunday
        { 2026, 3, 9, 0, 0, 0, 2 }, // Monday
        { 2026, 3, 7, 9, 5, 2, 7 }, // Saturday
        { 2024, 2, 29, 23, 59, 59, 5 }, // leap day, Thursday
        { 1970, 1, 1, 0, 0, 0, 5 }, // Thursday
        { 1969, 12, 31, 23, 59, 59, 4 }, // before 1970, Wednesday
        { 2100, 3, 1, 6, 30, 15, 2 }, // 2100 is no leap year, Monday
    };
    for (const auto& c : cases) {
        const UTCTime utc(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const LocalTime local(c.year, c.month, c.day, c.hour, c.minute, c.second);
        // UTC and local times built from the same fields give the same getters, so LocalTime's
        // field constructor does no conversion.
        for (const PortableTime* t :
            { static_cast<const PortableTime*>(&utc), static_cast<const PortableTime*>(&local) }) {
            EXPECT_EQ(t->GetYear(), c.year);
            EXPECT_EQ(t->GetMonth(), c.month);
            EXPECT_EQ(t->GetDay(), c.day);
            EXPECT_EQ(t->GetHour(), c.hour);
            EXPECT_EQ(t->GetMinute(), c.minute);
            EXPECT_EQ(t->GetSecond(), c.second);
            EXPECT_EQ(t->GetDayOfWeek(), c.dayOfWeek) << c.year << "/" << c.month << "/" << c.day;
        }
    }
}

TEST(PortableTime, FieldsAndArithmeticIgnoreTheProcessTimeZone)
{
    // Fields that the local clock skips or repeats at a daylight-saving change are held
    // exactly, and spans across the change are exact.
    for (const char* zone : { "Europe/London", "America/New_York", "Australia/Sydney" }) {
        // The zones differ in when their clocks change, and one is in the southern hemisphere. The
        // checks must pass the same way under each.
        ScopedTimeZone scoped(zone);
        const UTCTime skippedInLondon(2026, 3, 29, 1, 30, 0);
        EXPECT_EQ(Text(skippedInLondon.YMDHMS(true)), "2026/03/29 01:30:00") << zone;

        UTCTime midnight(2026, 3, 29, 0, 0, 0);
        midnight += TimeSpan(2.0 * kHour);
        EXPECT_EQ(Text(midnight.YMDHMS(true)), "2026/03/29 02:00:00") << zone;

        const UTCTime beforeFallBack(2026, 10, 25, 0, 30, 0);
        const UTCTime afterFallBack(2026, 10, 25, 1, 30, 0);
        EXPECT_EQ((afterFallBack - beforeFallBack).GetTotalSeconds(), kHour) << zone;
        // 01:30 on this date is repeated by the New York clock, but as fields it stays exactly as
        // given.
        const LocalTime repeatedHour(2026, 11, 1, 1, 30, 0);
        EXPECT_EQ(Text(repeatedHour.YMDHMS(true)), "2026/11/01 01:30:00") << zone;
    }
}

TEST(PortableTime, ComparesFieldByField)
{
    const UTCTime base(2026, 6, 15, 12, 30, 30);
    // Each time differs from base in one field, from year down to second, so each field is
    // compared in turn.
    const UTCTime later[] = {
        UTCTime(2027, 1, 1, 0, 0, 0),
        UTCTime(2026, 7, 1, 0, 0, 0),
        UTCTime(2026, 6, 16, 0, 0, 0),
        UTCTime(2026, 6, 15, 13, 0, 0),
        UTCTime(2026, 6, 15, 12, 31, 0),
        UTCTime(2026, 6, 15, 12, 30, 31),
    };
    for (const UTCTime& t : later) {
        EXPECT_TRUE(base < t) << Text(t.YMDHMS(true));
        EXPECT_FALSE(t < base) << Text(t.YMDHMS(true));
    }
    const UTCTime same(2026, 6, 15, 12, 30, 30);
    EXPECT_FALSE(base < same);
    EXPECT_FALSE(same < base);
    // Only the fields count, not which clock they belong to.
    EXPECT_FALSE(LocalTime(2026, 6, 15, 12, 30, 30) < base);
    EXPECT_TRUE(LocalTime(2026, 6, 15, 12, 30, 29) < base);
}

TEST(PortableTime, SubtractionGivesWholeSecondsAndWrapsBeyond2To31Milliseconds)
{
    const struct {
        UTCTime later;
        UTCTime earlier;
        long seconds;
    } cases[] = {
        { UTCTime(2026, 3, 7, 11, 5, 2), UTCTime(2026, 3, 7, 9, 5, 2), 2 * kHour },
        { UTCTime(2026, 3, 7, 9, 5, 2), UTCTime(2026, 3, 7, 10, 35, 2), -90 * 60 },
        { UTCTime(2027, 1, 1, 0, 0, 1), UTCTime(2026, 12, 31, 23, 59, 59), 2 },
        { UTCTime(2024, 3, 1, 0, 0, 0), UTCTime(2024, 2, 28, 0, 0, 0), 48 * kHour },
        { UTCTime(2026, 1, 25, 0, 0, 0), UTCTime(2026, 1, 1, 0, 0, 0), 24 * 24 * kHour },
        // 25 days are 2,160,000,000 ms, which wraps to -2,134,967,296 ms.
        { UTCTime(2026, 1, 26, 0, 0, 0), UTCTime(2026, 1, 1, 0, 0, 0), -2134967 },
        { UTCTime(2026, 1, 1, 0, 0, 0), UTCTime(2026, 1, 26, 0, 0, 0), 2134967 },
        // A year is 31,536,000,000 ms, which wraps to 1,471,228,928 ms.
        { UTCTime(2027, 1, 1, 0, 0, 0), UTCTime(2026, 1, 1, 0, 0, 0), 1471228 },
    };
    for (const auto& c : cases) {
        const TimeSpan span = c.later - c.earlier;
        EXPECT_EQ(span.GetTotalSeconds(), c.seconds)
            << Text(c.later.YMDHMS(true)) << " - " << Text(c.earlier.YMDHMS(true));
        // Equality with a whole-second span shows that the span itself is whole seconds.
        // -2,134,967,296 ms comes out as exactly -2134967 s, not a fraction.
        EXPECT_TRUE(span == TimeSpan(static_cast<double>(c.seconds)));
    }
}

TEST(PortableTime, AddingAndSubtractingSpansCarriesIntoTheFields)
{
    const struct {
        UTCTime start;
        double seconds;
        const char* result;
    } cases[] = {
        { UTCTime(2026, 3, 7, 9, 5, 2), 58, "2026/03/07 09:06:00" },
        { UTCTime(2026, 1, 31, 23, 0, 0), kHour, "2026/02/01 00:00:00" },
        { UTCTime(2026, 12, 31, 23, 59, 59), 1, "2027/01/01 00:00:00" },
        { UTCTime(2024, 2, 28, 12, 0, 0), 24 * kHour, "2024/02/29 12:00:00" },
        { UTCTime(2026, 2, 28, 12, 0, 0), 24 * kHour, "2026/03/01 12:00:00" },
        { UTCTime(2026, 1, 1, 0, 0, 0), -1, "2025/12/31 23:59:59" },
        { UTCTime(2026, 1, 1, 0, 0, 0), 365.0 * 24 * kHour, "2027/01/01 00:00:00" },
    };
    // Covers carries into minute, day, month and year, both leap and non-leap February, and a
    // negative span.
    for (const auto& c : cases) {
        UTCTime t = c.start;
        t += TimeSpan(c.seconds);
        EXPECT_EQ(Text(t.YMDHMS(true)), c.result) << Text(c.start.YMDHMS(true)) << " + " << c.seconds;
        // Subtracting the same span must restore the start exactly, back across the same boundary.
        t -= TimeSpan(c.seconds);
        EXPECT_EQ(Text(t.YMDHMS(true)), Text(c.start.YMDHMS(true)));
    }

    // A copy is independent of the original.
    const UTCTime original(2026, 5, 1, 8, 0, 0);
    // Copying and then changing the copy must leave the original's fields alone.
    UTCTime copy = original;
    copy += TimeSpan(60.0);
    EXPECT_EQ(Text(original.YMDHMS(true)), "2026/05/01 08:00:00");
    EXPECT_EQ(Text(copy.YMDHMS(true)), "2026/05/01 08:01:00");
}

TEST(TimeSpan, TotalsAreWholeNumbersTruncatedTowardZero)
{
    const struct {
        double seconds;
        long hours, minutes, wholeSeconds;
    } cases[] = {
        { 0, 0, 0, 0 },
        { 5399.9, 1, 89, 5399 },
        { -5399.9, -1, -89, -5399 },
        { 3600, 1, 60, 3600 },
        { 3599, 0, 59, 3599 },
        { -59.5, 0, 0, -59 },
        { 39600, 11, 660, 39600 },
    };
    for (const auto& c : cases) {
        const TimeSpan span(c.seconds);
        // Totals truncate toward zero. For example, 5399.9 s gives 1 hour, 89 minutes and 5399 s,
        // and -59.5 s gives 0 minutes and -59 s.
        EXPECT_EQ(span.GetTotalHours(), c.hours) << c.seconds;
        EXPECT_EQ(span.GetTotalMinutes(), c.minutes) << c.seconds;
        EXPECT_EQ(span.GetTotalSeconds(), c.wholeSeconds) << c.seconds;
    }
    EXPECT_TRUE(TimeSpan(90.0) == TimeSpan(90.0));
    EXPECT_FALSE(TimeSpan(90.0) == TimeSpan(90.5));
    EXPECT_FALSE(TimeSpan(90.0) == TimeSpan(-90.0));
    // A default span equals zero.
    EXPECT_TRUE(TimeSpan() == TimeSpan(0.0));
}

TEST(UTCTime, GetTimeNowIsTheCurrentSecond)
{
    // Reading the C clock before and after brackets GetTimeNow, allowing for a second boundary
    // between the reads.
    const std::time_t before = std::time(nullptr);
    const UTCTime now = UTCTime::GetTimeNow();
    const std::time_t after = std::time(nullptr);
    const std::time_t seconds = CLibrarySeconds(now);
    EXPECT_LE(before, seconds);
    EXPECT_LE(seconds, after);
}

TEST(LocalTime, GetTimeNowIsTheCurrentTimeConverted)
{
    // Tokyo has a fixed offset of 9 hours and no daylight saving, so the expected offset is known
    // all year.
    ScopedTimeZone scoped("Asia/Tokyo");
    PortableTime::InitialiseZone();
    const UTCTime before = UTCTime::GetTimeNow();
    const LocalTime now = LocalTime::GetTimeNow();
    const UTCTime after = UTCTime::GetTimeNow();
    // Seconds that pass between the reads widen the allowed range for ahead.
    const long elapsed = (after - before).GetTotalSeconds();
    const long ahead = (now - before).GetTotalSeconds();
    EXPECT_GE(ahead, 9 * kHour);
    EXPECT_LE(ahead, 9 * kHour + elapsed);

    std::tm local {};
    const std::time_t seconds = CLibrarySeconds(before);
    localtime_r(&seconds, &local);
    const int yearBefore = local.tm_year + 1900;
    const int year = Orvex::GetLocalYear();
    // The year may roll over between reading before and calling GetLocalYear, so the next year is
    // also accepted.
    EXPECT_TRUE(year == yearBefore || year == yearBefore + 1) << year;
}

// The zone facts that the half-hour probing finds for known zones and years. Each
// transition is the UTC moment the new offset applies (London changed at 01:00 UTC on
// 29 March 2026).
struct ZoneYearCase {
    const char* zone;
    int year;
    // Offsets are in seconds east of UTC, as from tm_gmtoff.
    long januaryOffset;
    long juneOffset;
    bool offsetsDiffer;
    const char* firstTransition;
    const char* secondTransition;
};

void PrintTo(const ZoneYearCase& c, std::ostream* out) { *out << c.zone << " " << c.year; }

class TimeZoneProbe : public ::testing::TestWithParam<ZoneYearCase> { };

TEST_P(TimeZoneProbe, FindsTheOffsetsAndTransitionsOfTheYear)
{
    const ZoneYearCase& c = GetParam();
    ScopedTimeZone scoped(c.zone);
    // Seeded with impossible values and the opposite flag, so each expectation passes only if
    // GetTimeZoneInfo wrote the value.
    TimeSpan january(-1.0);
    TimeSpan june(-1.0);
    bool differ = !c.offsetsDiffer;
    // Sentinel time. Zones without daylight saving leave it unchanged, as the cases show.
    UTCTime first(1999, 9, 9, 9, 9, 9);
    UTCTime second(1999, 9, 9, 9, 9, 9);
    Orvex::GetTimeZoneInfo(c.year, january, june, differ, first, second);

    EXPECT_EQ(january.GetTotalSeconds(), c.januaryOffset);
    EXPECT_EQ(june.GetTotalSeconds(), c.juneOffset);
    EXPECT_EQ(differ, c.offsetsDiffer);
    EXPECT_EQ(Text(first.YMDHMS(true)), c.firstTransition);
    EXPECT_EQ(Text(second.YMDHMS(true)), c.secondTransition);
}

INSTANTIATE_TEST_SUITE_P(KnownZones, TimeZoneProbe,
    ::testing::Values(
        // Without daylight saving the transition times are left as they were.
        ZoneYearCase { "UTC", 2026, 0, 0, false, "1999/09/09 09:09:09", "1999/09/09 09:09:09" },
        ZoneYearCase { "Asia/Tokyo", 2026, 9 * kHour, 9 * kHour, false, "1999/09/09 09:09:09", "1999/09/09 09:09:09" },
        ZoneYearCase { "Europe/London", 2026, 0, kHour, true, "2026/03/29 01:00:00", "2026/10/25 01:00:00" },
        // The autumn change falls on the 31st, beyond the 30th where the day search
        // starts: the half-hour probe carries on into the next day and finds it.
        ZoneYearCase { "Europe/London", 2027, 0, kHour, true, "2027/03/28 01:00:00", "2027/10/31 01:00:00" },
        ZoneYearCase { "Europe/London", 2024, 0, kHour, true, "2024/03/31 01:00:00", "2024/10/27 01:00:00" },
        ZoneYearCase {
            "America/New_York", 2026, -5 * kHour, -4 * kHour, true, "2026/03/08 07:00:00", "2026/11/01 06:00:00" },
        // Southern hemisphere: January is summer, so the first transition ends daylight
        // saving and the second starts it.
        ZoneYearCase {
            "Australia/Sydney", 2026, 11 * kHour, 10 * kHour, true, "2026/04/04 16:00:00", "2026/10/03 16:00:00" }),
    [](const ::testing::TestParamInfo<ZoneYearCase>& info) {
        // '/' is not allowed in a test name, so "Europe/London" with 2026 becomes
        // "Europe_London_2026".
        std::string name = info.param.zone;
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        return name + "_" + std::to_string(info.param.year);
    });

// The offset that LocalTime(utc) applies, in seconds.
long ConvertedOffset(const UTCTime& utc) { return (LocalTime(utc) - utc).GetTotalSeconds(); }

TEST(TimeZoneTable, ConvertsLikeTheCLibrary)
{
    // Over the three years of the table, LocalTime applies the zone's real offset, right
    // up to and from each transition.
    for (const char* zone : { "UTC", "Asia/Tokyo", "Europe/London", "America/New_York", "Australia/Sydney" }) {
        ScopedTimeZone scoped(zone);
        PortableTime::InitialiseZone();
        // The table covers the years around this one, so the sweep covers the years on either
        // side.
        const int referenceYear = Orvex::GetLocalYear();
        for (int year = referenceYear - 1; year <= referenceYear + 1; ++year) {
            TimeSpan january, june;
            bool differ = false;
            UTCTime first, second;
            Orvex::GetTimeZoneInfo(year, january, june, differ, first, second);

            // Both transitions and the moments around them, then a sweep whose 97-minute
            // step reaches every minute of the half-hour cycle.
            std::vector<UTCTime> samples;
            if (differ) {
                for (const UTCTime& edge : { first, second }) {
                    // Checks just before, at and just after each transition, and again half an
                    // hour later.
                    for (double delta : { -1.0, 0.0, 1.0, 1799.0, 1800.0 })
                        samples.push_back(Plus(edge, delta));
                }
            }
            const UTCTime end(year + 1, 1, 1, 0, 0, 0);
            // 97 and 30 share no factor, so successive steps from 00:07 land on every minute
            // offset within the half hour.
            for (UTCTime t(year, 1, 1, 0, 7, 0); t < end; t += TimeSpan(97.0 * 60))
                samples.push_back(t);

            for (const UTCTime& t : samples) {
                const long expected = CLibraryOffset(t);
                const long actual = ConvertedOffset(t);
                // Reports only the first mismatch for each zone and year, which keeps a broken
                // table from flooding the output.
                if (actual != expected) {
                    ADD_FAILURE() << zone << " at " << Text(t.YMDHMS(true)) << " UTC: offset " << actual
                                  << " s, expected " << expected << " s";
                    break;
                }
            }
        }
    }
}

TEST(TimeZoneTable, ConversionExamples)
{
    // Stated for the current year, since the table covers the years around it.
    const int y = Orvex::GetLocalYear();
    const struct {
        const char* zone;
        UTCTime utc;
        long offset;
    } cases[] = {
        // Without daylight saving the January offset applies all year.
        { "Asia/Tokyo", UTCTime(y, 1, 15, 12, 0, 0), 9 * kHour },
        { "Asia/Tokyo", UTCTime(y, 7, 15, 12, 0, 0), 9 * kHour },
        { "UTC", UTCTime(y, 7, 15, 12, 0, 0), 0 },
        // North: July takes the June offset, December the January one.
        { "Europe/London", UTCTime(y, 7, 15, 12, 0, 0), kHour },
        { "Europe/London", UTCTime(y, 12, 15, 12, 0, 0), 0 },
        { "America/New_York", UTCTime(y, 7, 15, 12, 0, 0), -4 * kHour },
        { "America/New_York", UTCTime(y, 12, 15, 12, 0, 0), -5 * kHour },
        // South: the June offset is standard time.
        { "Australia/Sydney", UTCTime(y, 7, 15, 12, 0, 0), 10 * kHour },
        { "Australia/Sydney", UTCTime(y, 12, 15, 12, 0, 0), 11 * kHour },
        // Years beyond the table use the nearest year's record.
        { "Europe/London", UTCTime(y - 5, 7, 15, 12, 0, 0), kHour },
        { "Europe/London", UTCTime(y + 4, 7, 15, 12, 0, 0), kHour },
        { "Europe/London", UTCTime(y + 4, 12, 15, 12, 0, 0), 0 },
        { "Australia/Sydney", UTCTime(y + 4, 1, 15, 12, 0, 0), 11 * kHour },
    };
    for (const auto& c : cases) {
        ScopedTimeZone scoped(c.zone);
        PortableTime::InitialiseZone();
        // Each case sets its own zone and rebuilds the table before converting.
        EXPECT_EQ(ConvertedOffset(c.utc), c.offset) << c.zone << " " << Text(c.utc.YMDHMS(true));
    }

    // The fields carry into the next day and year.
    ScopedTimeZone scoped("Asia/Tokyo");
    PortableTime::InitialiseZone();
    // Tokyo is +9 hours, so 20:00 on 31 December becomes 05:00 on 1 January of the next year.
    EXPECT_EQ(Text(LocalTime(UTCTime(y, 12, 31, 20, 0, 0)).YMDHMS(true)), std::to_string(y + 1) + "/01/01 05:00:00");
}

TEST(PortableTime, LocalTextsConvertTheFieldsFromUTC)
{
    const struct {
        const char* zone;
        UTCTime utc;
        // Expected form is weekday, month name, two-digit day and year, for example "Saturday
        // March 07 2026".
        const char* ymd;
        const char* hm;
    } cases[] = {
        { "UTC", UTCTime(2026, 3, 7, 9, 5, 2), "Saturday March 07 2026", "09:05" },
        // One hour ahead of UTC all year.
        { "Africa/Lagos", UTCTime(2026, 3, 7, 9, 5, 2), "Saturday March 07 2026", "10:05" },
        { "Africa/Lagos", UTCTime(2026, 3, 7, 23, 30, 0), "Sunday March 08 2026", "00:30" },
        { "Asia/Tokyo", UTCTime(2026, 12, 31, 20, 0, 0), "Friday January 01 2027", "05:00" },
        { "America/New_York", UTCTime(2026, 7, 4, 3, 59, 0), "Friday July 03 2026", "23:59" },
        { "America/New_York", UTCTime(2026, 1, 4, 3, 59, 0), "Saturday January 03 2026", "22:59" },
    };
    for (const auto& c : cases) {
        ScopedTimeZone scoped(c.zone);
        EXPECT_EQ(Text(c.utc.LocalYMD()), c.ymd) << c.zone;
        EXPECT_EQ(Text(c.utc.LocalHM()), c.hm) << c.zone;
        // A LocalTime with the same fields formats the same: the fields are taken as UTC.
        const LocalTime sameFields(
            c.utc.GetYear(), c.utc.GetMonth(), c.utc.GetDay(), c.utc.GetHour(), c.utc.GetMinute(), c.utc.GetSecond());
        EXPECT_EQ(Text(sameFields.LocalHM()), c.hm) << c.zone;
    }
}

TEST(TimeMillisecsCount, CountsMillisecondsLikeTheSteadyClock)
{
    // The counter must be started before GetMillisecsCount is read.
    ASSERT_TRUE(Orvex::StartMillisecsCount());
    const auto steadyStart = std::chrono::steady_clock::now();
    const std::uint32_t start = Orvex::GetMillisecsCount();
    // Busy-waits (no sleeping) until the counter has moved on by 20 ms.
    std::uint32_t elapsed = 0;
    while (elapsed < 20) {
        // Unsigned subtraction gives the right difference even if the 32-bit counter wraps between
        // the two reads.
        elapsed = Orvex::GetMillisecsCount() - start;
        // Guards against a counter that never moves, which would otherwise loop forever.
        ASSERT_LT(std::chrono::steady_clock::now() - steadyStart, std::chrono::seconds(10));
    }
    const auto steadyElapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steadyStart);
    EXPECT_LT(elapsed, 1000u);
    // 19 instead of 20 allows for one millisecond of rounding between the two clocks.
    EXPECT_GE(steadyElapsed.count(), 19);
}

} // namespace
