/*
 * Tests the Base64 encoder and decoder against known vectors, size calculations, random round
 * trips with and without line breaks, and malformed text. Encode and Decode write into a buffer of
 * exactly the calculated size followed by canary bytes, so every test also checks that no write
 * passes that size.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Fill byte of the guard region; any other value there after a call marks an overrun.
constexpr char kCanary = '\x5A';
constexpr std::size_t kGuard = 16;

std::string Encode(const std::string& data)
{
    const unsigned int n = static_cast<unsigned int>(data.size());
    const unsigned long size = Orvex::CalculateRequiredEncodeOutputBufferSize(n);
    std::vector<char> out(size + kGuard, kCanary);
    Orvex::Base64EncodeBuffer(data.data(), n, out.data());
    for (std::size_t i = size; i < out.size(); ++i)
        EXPECT_EQ(out[i], kCanary) << "written past the required size at " << i;
    // Everything after the text up to the required size is zero.
    const std::size_t length = std::strlen(out.data());
    // The text stays below the calculated size, so at least one terminating zero fits.
    EXPECT_LT(length, size);
    for (std::size_t i = length; i < size; ++i)
        EXPECT_EQ(out[i], '\0');
    return std::string(out.data(), length);
}

// Decodes into a buffer of exactly the required size followed by canary bytes, and
// checks that neither the returned count nor any write goes beyond that size.
std::string Decode(const std::string& text)
{
    const unsigned long size = Orvex::CalculateRequiredDecodeOutputBufferSize(text.c_str());
    std::vector<char> out(size + kGuard, kCanary);
    const unsigned long written = Orvex::Base64DecodeBuffer(text.c_str(), out.data());
    EXPECT_LE(written, size) << text;
    for (std::size_t i = size; i < out.size(); ++i)
        EXPECT_EQ(out[i], kCanary) << "written past the required size at " << i << " for " << text;
    return std::string(out.data(), written);
}

// Raw bytes paired with their Base64 text.
struct Vector {
    const char* data;
    const char* text;
};

constexpr Vector kStandardVectors[] = {
    { "", "" },
    { "f", "Zg==" },
    { "fo", "Zm8=" },
    { "foo", "Zm9v" },
    { "foob", "Zm9vYg==" },
    { "fooba", "Zm9vYmE=" },
    { "foobar", "Zm9vYmFy" },
    { "Man", "TWFu" },
    { "Ma", "TWE=" },
    { "M", "TQ==" },
};

TEST(Base64, EncodesTheStandardVectors)
{
    for (const auto& v : kStandardVectors)
        EXPECT_EQ(Encode(v.data), v.text) << v.data;
}

TEST(Base64, DecodesTheStandardVectorsIntoExactlyTheRequiredSize)
{
    for (const auto& v : kStandardVectors) {
        // For well-formed text the decode size is exact, not just an upper bound.
        EXPECT_EQ(Orvex::CalculateRequiredDecodeOutputBufferSize(v.text), std::strlen(v.data)) << v.text;
        EXPECT_EQ(Decode(v.text), v.data) << v.text;
    }
}

TEST(Base64, EncodeSizeHasRoomForLineBreaksAndTerminator)
{
    // Each line is 76 characters and each full one adds a two-byte break. So 55 bytes give 19
    // groups, 76 characters and 76 + 2 + 1 = 79, while 54 bytes give 72 characters and just 73.
    const struct {
        unsigned int n;
        unsigned long size;
    } cases[] = {
        { 0, 1 },
        { 1, 5 },
        { 3, 5 },
        { 4, 9 },
        { 54, 73 },
        { 55, 79 },
        { 57, 79 },
        { 58, 83 },
        { 114, 157 },
        { 1000, 1336 + 2 * 17 + 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orvex::CalculateRequiredEncodeOutputBufferSize(c.n), c.size) << c.n;
}

TEST(Base64, DecodeSizeCountsTheRawLengthLessPadding)
{
    // Line breaks add nothing to the count, and three characters without a fourth give 0.
    const struct {
        const char* text;
        unsigned long size;
    } cases[] = {
        { "", 0 },
        { "TWFu", 3 },
        { "TWE=", 2 },
        { "TQ==", 1 },
        { "TWFu\r\nTWFu", 6 },
        { "abc", 0 },
        // Never negative.
        { "=", 0 },
        { "==", 0 },
        { "A=", 0 },
        { "===", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orvex::CalculateRequiredDecodeOutputBufferSize(c.text), c.size) << c.text;
}

TEST(Base64, RoundTripsRandomBinaryData)
{
    // A fixed seed gives the same data on every run, so a failure repeats.
    std::mt19937 random(20240611);
    std::vector<std::size_t> lengths;
    // Every length up to 130 covers each remainder modulo 3 and the 57-byte input that fills one
    // 76-character line.
    for (std::size_t n = 0; n <= 130; ++n)
        lengths.push_back(n);
    // 228 bytes make 304 characters, exactly four lines, so 227 to 229 straddle a line end; the
    // larger two cross many.
    for (std::size_t n : { 227, 228, 229, 4095, 65536 })
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        std::string data(n, '\0');
        for (char& byte : data)
            byte = static_cast<char>(random() & 0xFF);
        const std::string text = Encode(data);
        // Four characters per started group of three bytes, as 4 bytes give 8.
        ASSERT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
        EXPECT_EQ(Decode(text), data) << n;

        // Line breaks every 76 characters are skipped.
        std::string wrapped;
        // A break follows every line, the last one too, so text ending in a break is covered.
        for (std::size_t i = 0; i < text.size(); i += 76)
            wrapped += text.substr(i, 76) + "\r\n";
        EXPECT_EQ(Decode(wrapped), data) << n;
    }
}

TEST(Base64, HostileTextNeverWritesPastTheRequiredSize)
{
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        // Trailing '=' after a whole group: the size says 2, the group holds 3.
        { "TWFu=", "Ma" },
        { "TWFu\n=", "Ma" },
        { "TWFuTWFu==", "ManM" },
        { "TWFu\r\n==", "Man" },
        // Padding in the middle ends a group early; later groups go on.
        { "TQ==TWFu", "MMan" },
        { "TWE=TWFu", "MaMan" },
        { "TW=u", "M`." },
        // An incomplete last group gives nothing.
        { "TWFuTQ", "Man" },
        { "TWFuTWE", "Man" },
        { "TWE", "" },
        { "A", "" },
        // Padding and junk only.
        { "=", "" },
        { "==", "" },
        { "====", std::string(1, '\0') },
        { "========", std::string(2, '\0') },
        { "!!!", "" },
        { "!!!!!!!!", "" },
        { "\x80\xff\xfe\x01 \t", "" },
        { "T!W@F#u$", "Man" },
    };
    // Going through Decode, each case also gets the canary and count checks.
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.text), c.decoded) << c.text;
}

} // namespace
