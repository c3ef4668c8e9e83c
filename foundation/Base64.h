#pragma once

// Base64 with the standard alphabet of RFC 4648 and '=' padding, into caller-provided
// buffers; table-driven, for archives of many megabytes.

namespace Orvex {

// Bytes `out` must have for encoding `n` bytes: the 4 * ceil(n / 3) characters, room for
// line breaks (two per 76 characters, never written) and a terminator.
unsigned long CalculateRequiredEncodeOutputBufferSize(unsigned int n);

// Zero-fills CalculateRequiredEncodeOutputBufferSize(n) bytes of `out`, then writes the
// encoding of the `n` bytes at `data`, without line breaks; `out` ends up a C string.
void Base64EncodeBuffer(const char* data, unsigned int n, char* out);

// Bytes `out` must have for decoding the C string `text`: 3 * (length / 4), less one for a
// final '=' and two for a final "==", never below 0. Characters the decoder skips count.
unsigned long CalculateRequiredDecodeOutputBufferSize(const char* text);

// Decodes the C string `text` into `out` and returns the number of bytes written, which
// never exceeds CalculateRequiredDecodeOutputBufferSize(text), whatever the text holds.
// Characters other than the 64 of the alphabet and '=' are skipped (line breaks and junk
// alike); the rest is taken in groups of four, a group ending "==" giving one byte, one ending '='
// two, others three. An incomplete last group gives nothing, and '=' elsewhere counts as
// zero bits.
unsigned long Base64DecodeBuffer(const char* text, char* out);

} // namespace Orvex
