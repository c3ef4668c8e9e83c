#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace CuemoraServer {

// The form in which a code is stored: lower-case hex of its SHA-256, or of its
// HMAC-SHA-256 keyed with the server-wide secret pepper when the configuration gives
// one, so that a copy of the database alone does not let anyone test guesses offline.
// Deterministic, so a code is checked by hashing it again. Any thread.
std::string HashCode(std::string_view code, std::string_view pepper = {});

// `size` bytes as lower-case hex, two digits a byte.
std::string HexOf(const unsigned char* bytes, std::size_t size);

// Whether two stored hashes are equal, in a time that does not depend on where they
// differ.
bool SameHash(std::string_view a, std::string_view b);

} // namespace CuemoraServer
