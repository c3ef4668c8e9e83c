/*
 * Implements the shared-record String. Each handle points at a StringRecord holding a malloc'd
 * buffer, its growth step, capacity, length, an atomic handle count and pending number-format
 * state. Copies only bump the count, and each mutating member un-shares through EnsureIndependent
 * (directly or via EnsureRoom or Append) before writing. Empty strings point at a static record
 * that is never counted and is always reported shared, so the first write allocates. Numbers
 * stream through AppendNumber, which consumes the width and zero-fill left by the manipulators;
 * UTF-8 conversion sits at the end.
 */
#include "foundation/String.h"

#include <atomic>
#include <cassert>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <new>
#include <string_view>

namespace Orvex {

// Invariant: length < capacity and buffer[length] is 0; capacity counts the terminator.
// pendingWidth and pendingZeroFill are set by width and leadzero and read by the next
// AppendNumber.
struct StringRecord {
    wchar_t* buffer;
    unsigned long increment;
    unsigned long capacity;
    unsigned long length;
    std::atomic<int32_t> count;
    int32_t pendingWidth;
    bool pendingZeroFill;
};

namespace {

    // The one shared empty record of every empty String: never counted, never freed and
    // always taken as shared, so the first change through a handle gives it its own record.
    wchar_t s_emptyBuffer[String::kDefaultIncrement] = {};
    // The buffer is one increment of zeros, so buffer[0] is the terminator that c_str returns for
    // any empty String.
    StringRecord s_emptyRecord { s_emptyBuffer, String::kDefaultIncrement, String::kDefaultIncrement, 0, { 2 }, 0,
        false };

    // The smallest multiple of `increment` that holds `characters`, at least one increment.
    unsigned long RoundedCapacity(unsigned long characters, unsigned long increment)
    {
        // Example: 81 characters with increment 80 give steps (81+79)/80 = 2, so 160; 0 characters
        // give steps 0, raised to one increment, 80.
        const unsigned long steps = (characters + increment - 1) / increment;
        return (steps == 0 ? 1 : steps) * increment;
    }

    // malloc rather than new[], because EnsureRoom grows the buffer with realloc and Release frees
    // it with free.
    wchar_t* AllocateBuffer(unsigned long capacity)
    {
        auto* buffer = static_cast<wchar_t*>(std::malloc(capacity * sizeof(wchar_t)));
        if (!buffer)
            throw std::bad_alloc();
        return buffer;
    }

    // The assert keeps room for the terminator written after the copied text; the new record
    // starts with count 1 and no pending format.
    StringRecord* NewRecord(const wchar_t* text, unsigned long length, unsigned long increment, unsigned long capacity)
    {
        assert(increment > 0 && capacity > length);
        wchar_t* buffer = AllocateBuffer(capacity);
        if (length > 0)
            std::wmemcpy(buffer, text, length);
        buffer[length] = 0;
        return new StringRecord { buffer, increment, capacity, length, { 1 }, 0, false };
    }

    StringRecord* NewRecord(const wchar_t* text, unsigned long length, unsigned long increment)
    {
        // length + 1 reserves the terminator: 80 characters with increment 80 need 81, which
        // rounds to 160.
        return NewRecord(text, length, increment, RoundedCapacity(length + 1, increment));
    }

    void Retain(StringRecord* record)
    {
        // The static empty record is skipped; a relaxed increment is enough because the caller
        // already holds a reference.
        if (record != &s_emptyRecord)
            record->count.fetch_add(1, std::memory_order_relaxed);
    }

    void Release(StringRecord* record)
    {
        // acq_rel on the decrement makes the last releaser see every write made through other
        // handles before it frees the buffer.
        if (record == &s_emptyRecord || record->count.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        std::free(record->buffer);
        delete record;
    }

    bool IsShared(const StringRecord* record)
    {
        // The static record always counts as shared, so any write to an empty String first gets a
        // private record.
        return record == &s_emptyRecord || record->count.load(std::memory_order_acquire) > 1;
    }

    // White space as the C locale classifies it. Characters beyond Latin-1 are letters of
    // names and words and are never trimmed.
    bool IsTrimSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

    // ASCII is mapped directly without a locale; the C.UTF-8 locale is created once, and if it is
    // unavailable towlower under the process's global locale is used instead.
    wchar_t LowerCase(wchar_t c)
    {
        // Case mapping of the whole of Unicode, whatever locale the process runs in.
        static const locale_t s_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (c < 0x80)
            return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
        return s_locale ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), s_locale))
                        : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }

    // Built from Len rather than by scanning for the terminator.
    std::wstring_view View(const String& s) { return std::wstring_view(static_cast<const wchar_t*>(s), s.Len()); }

} // namespace

String::String()
    : m_record(&s_emptyRecord)
{
}

String::String(const wchar_t* text)
    : String(text, kDefaultIncrement)
{
}

String::String(const wchar_t* text, unsigned long increment)
{
    assert(increment > 0);
    // Null text counts as empty.
    const unsigned long length = text ? std::wcslen(text) : 0;
    // Only the default increment can use the static record, whose increment is fixed; a custom
    // increment needs a private record even for empty text.
    if (length == 0 && increment == kDefaultIncrement)
        m_record = &s_emptyRecord;
    else
        m_record = NewRecord(text, length, increment);
}

String::String(const String& other)
    : m_record(other.m_record)
{
    Retain(m_record);
}

String::String(String&& other) noexcept
    : m_record(other.m_record)
{
    // The source is left on the static record, whose Release does nothing.
    other.m_record = &s_emptyRecord;
}

String::~String() { Release(m_record); }

String& String::operator=(const String& other)
{
    // Handles already on the same record need no count change.
    if (other.m_record != m_record) {
        Retain(other.m_record);
        Release(m_record);
        m_record = other.m_record;
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Without this check a self-move would release the record and then keep pointing at it.
    if (this != &other) {
        Release(m_record);
        m_record = other.m_record;
        other.m_record = &s_emptyRecord;
    }
    return *this;
}

String String::FromRange(const wchar_t* text, unsigned long length)
{
    String result;
    // Length 0 returns the static record without reading `text`, so `text` may then be null.
    if (length > 0)
        result.m_record = NewRecord(text, length, kDefaultIncrement);
    return result;
}

void String::SetBufferIncrementSize(unsigned long increment)
{
    assert(increment > 0);
    // Un-sharing first keeps the new step from changing other handles' records.
    EnsureIndependent();
    m_record->increment = increment;
}

unsigned long String::Len() const { return m_record->length; }

unsigned long String::Capacity() const { return m_record->capacity; }

unsigned long String::BufferIncrement() const { return m_record->increment; }

String::operator const wchar_t*() const { return m_record->buffer; }

const wchar_t& String::CharAt(unsigned long index) const
{
    // An index equal to the length is accepted and reads the terminator 0.
    assert(index <= m_record->length);
    return m_record->buffer[index];
}

void String::EnsureIndependent()
{
    StringRecord* shared = m_record;
    if (!IsShared(shared))
        return;
    // The private copy keeps the same capacity, increment and pending format; the shared record is
    // released only after this handle has switched.
    StringRecord* copy = NewRecord(shared->buffer, shared->length, shared->increment, shared->capacity);
    copy->pendingWidth = shared->pendingWidth;
    copy->pendingZeroFill = shared->pendingZeroFill;
    m_record = copy;
    Release(shared);
}

void String::EnsureRoom(unsigned long extra)
{
    EnsureIndependent();
    StringRecord* record = m_record;
    const unsigned long needed = record->length + extra + 1;
    if (needed <= record->capacity)
        return;
    // Example: length 150, capacity 160, increment 80, extra 20 need 171, so steps =
    // (171-160+79)/80 = 1 and the capacity becomes 240.
    const unsigned long steps = (needed - record->capacity + record->increment - 1) / record->increment;
    const unsigned long capacity = record->capacity + steps * record->increment;
    // realloc keeps the contents, so the length and terminator stay valid.
    auto* buffer = static_cast<wchar_t*>(std::realloc(record->buffer, capacity * sizeof(wchar_t)));
    if (!buffer)
        throw std::bad_alloc();
    record->buffer = buffer;
    record->capacity = capacity;
}

void String::Append(const wchar_t* text, unsigned long count)
{
    if (count == 0)
        return;
    StringRecord* record = m_record;
    // Strict < leaves room for the terminator; wmemmove allows `text` to overlap the buffer.
    if (record->length + count < record->capacity && !IsShared(record)) {
        std::wmemmove(record->buffer + record->length, text, count);
        record->length += count;
        record->buffer[record->length] = 0;
        return;
    }
    // The text may lie in this String's own buffer, which EnsureRoom can move or copy;
    // it then lies at the same offset of the new buffer.
    const auto from = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_record->buffer);
    // Measured before EnsureRoom, which may move the buffer by realloc or swap in a copied record.
    const bool inside = from >= begin && from < begin + m_record->capacity * sizeof(wchar_t);
    EnsureRoom(count);
    // The old offset is applied to the new buffer, so appending part of this String to itself
    // still reads the right characters.
    if (inside)
        text = m_record->buffer + (from - begin) / sizeof(wchar_t);
    std::wmemmove(m_record->buffer + m_record->length, text, count);
    m_record->length += count;
    m_record->buffer[m_record->length] = 0;
}

// Sharing one record proves equality without comparing text; otherwise the views compare lengths
// and characters.
bool operator==(const String& a, const String& b) { return a.m_record == b.m_record || View(a) == View(b); }

// A null `b` compares as the empty text.
bool operator==(const String& a, const wchar_t* b) { return View(a) == std::wstring_view(b ? b : L""); }

// Characters are compared as unsigned 32-bit values so the order does not depend on wchar_t's
// signedness; on a common prefix the shorter text comes first, so "ab" against "abc" gives -1.
int OrderOf(const String& a, const String& b)
{
    if (a.m_record == b.m_record)
        return 0;
    const wchar_t* x = a;
    const wchar_t* y = b;
    const unsigned long shorter = std::min(a.Len(), b.Len());
    for (unsigned long i = 0; i < shorter; ++i) {
        if (x[i] != y[i])
            return static_cast<uint32_t>(x[i]) < static_cast<uint32_t>(y[i]) ? -1 : 1;
    }
    return a.Len() < b.Len() ? -1 : (a.Len() > b.Len() ? 1 : 0);
}

bool operator<(const String& a, const String& b) { return OrderOf(a, b) < 0; }

long String::Find(const String& what, unsigned long start) const
{
    // A start equal to Len is allowed, so an empty `what` is then found at Len.
    if (start > Len())
        return -1;
    const std::size_t at = View(*this).find(View(what), start);
    return at == std::wstring_view::npos ? -1 : static_cast<long>(at);
}

long String::FindLast(const String& what) const
{
    // Searching on from each hit until a miss: for an empty `what` that stops at the
    // last character.
    if (what.IsEmpty())
        return IsEmpty() ? 0 : static_cast<long>(Len() - 1);
    const std::size_t at = View(*this).rfind(View(what));
    return at == std::wstring_view::npos ? -1 : static_cast<long>(at);
}

String String::Mid(unsigned long index, unsigned long count) const
{
    // count is clipped to what remains: Mid(3, 10) of "hello" gives "lo".
    if (count == 0 || index >= Len())
        return String();
    return FromRange(m_record->buffer + index, std::min(count, Len() - index));
}

String String::Mid(unsigned long index) const { return index >= Len() ? String() : Mid(index, Len() - index); }

String String::Left(unsigned long n) const { return Mid(0, n); }

String String::Right(unsigned long n) const
{
    // Clipping keeps Len() - n from wrapping: Right(10) of "abc" becomes Mid(0, 3).
    n = std::min(n, Len());
    return Mid(Len() - n, n);
}

void String::Truncate(unsigned long n)
{
    // Only shortens; an n at or above the length changes nothing and does not un-share.
    if (n >= Len())
        return;
    EnsureIndependent();
    m_record->length = n;
    m_record->buffer[n] = 0;
}

void String::SetEmpty()
{
    // Already empty strings are left on their record with no copy.
    if (IsEmpty())
        return;
    EnsureIndependent();
    m_record->length = 0;
    m_record->buffer[0] = 0;
}

String String::AsLower() const
{
    // FromRange gives a private record with the default increment, whatever this String's
    // increment is.
    String result = FromRange(m_record->buffer, Len());
    if (!result.IsEmpty()) {
        wchar_t* text = result.m_record->buffer;
        for (unsigned long i = 0; i < result.Len(); ++i)
            text[i] = LowerCase(text[i]);
    }
    return result;
}

// Replacing the record resets the increment to the default and drops any pending width or zero
// fill.
void String::MakeLower() { *this = AsLower(); }

void String::TrimLeft()
{
    // Leading white space is counted before un-sharing, so nothing is copied when there is nothing
    // to trim.
    const wchar_t* text = m_record->buffer;
    unsigned long skip = 0;
    while (skip < Len() && IsTrimSpace(text[skip]))
        ++skip;
    if (skip == 0)
        return;
    EnsureIndependent();
    const unsigned long rest = Len() - skip;
    std::wmemmove(m_record->buffer, m_record->buffer + skip, rest);
    m_record->length = rest;
    m_record->buffer[rest] = 0;
}

void String::TrimAll()
{
    // Trailing white space goes first through Truncate; an all-space text is truncated to empty,
    // and TrimLeft then has nothing to skip.
    unsigned long keep = Len();
    while (keep > 0 && IsTrimSpace(m_record->buffer[keep - 1]))
        --keep;
    Truncate(keep);
    TrimLeft();
}

String& String::operator+=(const String& other)
{
    // `other` may be this String; Append handles text inside its own buffer.
    Append(other.m_record->buffer, other.Len());
    return *this;
}

String String::operator+(const String& other) const
{
    // An empty right side returns a copy that shares this record.
    if (other.IsEmpty())
        return *this;
    String result;
    // Capacity for both parts is reserved at once so the append below needs no growth: 100 + 30 +
    // 1 = 131 rounds to 160.
    result.m_record = NewRecord(
        m_record->buffer, Len(), kDefaultIncrement, RoundedCapacity(Len() + other.Len() + 1, kDefaultIncrement));
    result += other;
    return result;
}

String operator+(const wchar_t* a, const String& b) { return String(a) + b; }

String& String::operator<<(const wchar_t* text)
{
    // A null pointer appends nothing.
    if (text)
        Append(text, std::wcslen(text));
    return *this;
}

String& String::operator<<(const String& text) { return *this += text; }

String& String::operator<<(wchar_t c)
{
    // Appending 0 would put a terminator inside the counted length.
    if (c != 0)
        Append(&c, 1);
    return *this;
}

void String::AppendNumber(const char* digits, std::size_t count)
{
    EnsureIndependent();
    StringRecord* record = m_record;
    // The width is consumed by every number, padded or not; the zero-fill flag is cleared only
    // when padding is written, so leadzero waits for the next padded number.
    const int width = record->pendingWidth;
    record->pendingWidth = 0;
    wchar_t text[64];
    std::size_t at = 0;
    // Example: width 5 and digits "42" write three pad characters, then "42".
    if (width > 0 && static_cast<std::size_t>(width) > count) {
        const wchar_t pad = record->pendingZeroFill ? L'0' : L' ';
        record->pendingZeroFill = false;
        // Widths beyond the buffer are written in pieces.
        for (std::size_t padding = width - count; padding > 0;) {
            // Pieces of 32 fit the 64-character local buffer, which the digits later reuse.
            const std::size_t piece = std::min<std::size_t>(padding, 32);
            std::wmemset(text, pad, piece);
            Append(text, piece);
            padding -= piece;
        }
    }
    for (; at < count; ++at)
        text[at] = static_cast<wchar_t>(digits[at]);
    Append(text, count);
}

template <typename N>
String& String::AppendInteger(N n)
{
    // 24 characters hold any 64-bit value in decimal with its sign, so to_chars does not run out
    // of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), n);
    AppendNumber(digits, static_cast<std::size_t>(result.ptr - digits));
    return *this;
}

String& String::operator<<(int n) { return AppendInteger(n); }

String& String::operator<<(unsigned int n) { return AppendInteger(n); }

String& String::operator<<(long n) { return AppendInteger(n); }

String& String::operator<<(unsigned long n) { return AppendInteger(n); }

// Used by leadzero and newline, which take and return the String.
String& String::operator<<(String& (*manipulator)(String&)) { return manipulator(*this); }

// width(n) arrives here and calls SetPendingWidth with n.
String& String::operator<<(FormatManipulationData format) { return format.apply(*this, format.argument); }

String& leadzero(String& s)
{
    // Un-sharing first puts the flag on this handle's own record only.
    s.EnsureIndependent();
    s.m_record->pendingZeroFill = true;
    return s;
}

String& newline(String& s) { return s << L"\r\n"; }

String& SetPendingWidth(String& s, int n)
{
    s.EnsureIndependent();
    // AppendNumber pads only for a width above 0, so 0 or a negative width turns padding off.
    s.m_record->pendingWidth = n;
    return s;
}

FormatManipulationData width(int n) { return FormatManipulationData { &SetPendingWidth, n }; }

const String& String::operator>>(int& value) const
{
    const wchar_t* text = m_record->buffer;
    unsigned long i = 0;
    while (i < Len() && IsTrimSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < Len() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    // The magnitude is held at INT_MAX + 1 so long long never overflows and "-2147483648" still
    // reaches INT_MIN.
    long long magnitude = 0;
    for (; i < Len() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - L'0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    // Out-of-range text clamps: "99999999999" gives INT_MAX; text with no digits gives 0.
    value = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, signedValue)));
    return *this;
}

const String& String::operator>>(double& value) const
{
    const wchar_t* text = m_record->buffer;
    unsigned long i = 0;
    while (i < Len() && IsTrimSpace(text[i]))
        ++i;
    // A leading '+' is skipped here because from_chars does not accept one.
    if (i < Len() && text[i] == L'+')
        ++i;
    // A number is ASCII; copy the ASCII run after the white space and parse its longest
    // readable prefix.
    char ascii[128];
    std::size_t n = 0;
    for (; i < Len() && n < sizeof(ascii) && text[i] > 0 && text[i] < 0x80; ++i)
        ascii[n++] = static_cast<char>(text[i]);
    value = 0.0;
    double parsed = 0.0;
    // A parse failure, including an out-of-range value, leaves `value` at 0.
    const auto result = std::from_chars(ascii, ascii + n, parsed, std::chars_format::general);
    if (result.ec == std::errc())
        value = parsed;
    return *this;
}

String GetEmptyString() { return String(); }

namespace {

    // Upper-case digits for the escaped form.
    constexpr char kHex[] = "0123456789ABCDEF";

    // The UTF-8 bytes of one character; values that are no character become U+FFFD.
    int Utf8Bytes(wchar_t c, unsigned char out[4])
    {
        auto u = static_cast<uint32_t>(c);
        // A negative wchar_t becomes a large unsigned value and is replaced as well.
        if (u > 0x10FFFF)
            u = 0xFFFD;
        // Example: U+00E9 takes the two-byte branch: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (u < 0x80) {
            out[0] = static_cast<unsigned char>(u);
            return 1;
        }
        if (u < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            return 2;
        }
        if (u < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            return 3;
        }
        out[0] = static_cast<unsigned char>(0xF0 | (u >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 4;
    }

} // namespace

unsigned long EncodeToUTF8(const String& text, char* out, bool escaped)
{
    const wchar_t* chars = text;
    unsigned long size = 0;
    // One loop serves both passes: with `out` null it only adds up the sizes.
    for (unsigned long i = 0; i < text.Len(); ++i) {
        unsigned char bytes[4];
        const int count = Utf8Bytes(chars[i], bytes);
        if (!escaped || (count == 1 && chars[i] != L'=')) {
            if (out)
                std::memcpy(out + size, bytes, count);
            size += count;
        } else if (count == 1) {
            if (out) {
                out[size] = '=';
                out[size + 1] = '=';
            }
            size += 2;
        } else {
            // Each byte of a non-ASCII character takes three bytes: U+00E9 escaped becomes
            // "=C3=A9", six bytes.
            for (int b = 0; b < count; ++b, size += 3) {
                if (out) {
                    out[size] = '=';
                    out[size + 1] = kHex[bytes[b] >> 4];
                    out[size + 2] = kHex[bytes[b] & 0x0F];
                }
            }
        }
    }
    if (out)
        out[size] = 0;
    // The count includes the terminating 0 byte.
    return size + 1;
}

String DecodeFromUTF8(const char* bytes, bool /*escaped*/)
{
    if (!bytes)
        return String();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::wstring text;
    for (std::size_t i = 0; in[i] != 0;) {
        const unsigned char lead = in[i];
        int continuation;
        uint32_t c;
        if (lead < 0x80) {
            continuation = 0;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            continuation = 3;
            c = lead & 0x07;
        } else {
            break;
        }
        ++i;
        // A sequence cut short by the terminator ends the text; the terminator is never
        // read past.
        bool cut = false;
        for (int k = 0; k < continuation; ++k, ++i) {
            if (in[i] == 0) {
                cut = true;
                break;
            }
            c = (c << 6) | (in[i] & 0x3F);
        }
        // A sequence that decodes to 0 also ends the text, as the terminator would.
        if (cut || c == 0)
            break;
        text.push_back(static_cast<wchar_t>(c));
    }
    // Characters are gathered in a std::wstring and copied into the String once.
    return String::FromRange(text.data(), text.size());
}

std::string ToUTF8(const String& text)
{
    // The first call only measures, terminator included, so the second call writes into exactly
    // that many bytes.
    std::string bytes(EncodeToUTF8(text, nullptr, false), '\0');
    EncodeToUTF8(text, bytes.data(), false);
    // Drops the terminator byte, which std::string does not count.
    bytes.pop_back();
    return bytes;
}

// c_str stops decoding at the first 0 byte inside `bytes`.
String FromUTF8(const std::string& bytes) { return DecodeFromUTF8(bytes.c_str()); }

} // namespace Orvex
