#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace CuemoraServer {

// Upper-case letters and digits without the look-alikes 0/O and 1/I: 32 characters, so
// each random character carries exactly 5 bits.
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeBitsPerCharacter = 5;

// Fewer random characters than this would make a code guessable within a few years of
// rate-limited attempts; NewCode refuses them.
inline constexpr std::size_t kMinimumRandomCharacters = 10;

// The application checks that a production code starts with "P" and has at least 9
// characters, and a crew code starts with "C" and has at least 10.
inline constexpr std::string_view kProductionCodePrefix = "P";
inline constexpr std::size_t kProductionCodeLength = 11;
inline constexpr std::string_view kCrewCodePrefix = "C";
inline constexpr std::size_t kCrewCodeLength = 12;
inline constexpr std::size_t kDeviceCodeLength = 12;

// A new code of `length` characters in all: `prefix`, then random characters of
// kCodeAlphabet from the system's cryptographically secure generator. At least
// kMinimumRandomCharacters must follow the prefix. Any thread. The program ends if the
// secure generator fails, so that no weak code is ever handed out.
std::string NewCode(std::string_view prefix, std::size_t length);

std::string NewProductionCode();
std::string NewCrewCode();
std::string NewDeviceCode();

// A code as typed, made comparable: without '-' and white space, in upper case.
std::string NormaliseCode(std::string_view typed);

} // namespace CuemoraServer
