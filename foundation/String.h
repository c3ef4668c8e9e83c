#pragma once

#include <concepts>
#include <cstddef>
#include <string>

namespace Orvex {

struct StringRecord;
class String;

// Sets the field width of the next number streamed into a String.
struct FormatManipulationData {
    String& (*apply)(String&, int);
    int argument;
};

// The system's one text type: UTF-32 code units (wchar_t) in a shared record.
//
// Copies share the record and cost one atomic count change; the first change made
// through a handle whose record is shared gives that handle a private copy. Handles
// sharing a record may be copied, changed and destroyed on different threads; one
// handle must not be used by two threads at once while either changes it.
//
// The buffer grows by a fixed increment of characters (80 unless set), never by
// doubling: a text that grows by many small appends should be given a larger
// increment with SetBufferIncrementSize first.
class String {
public:
    static constexpr unsigned long kDefaultIncrement = 80;

    String();
    String(const wchar_t* text);
    String(const wchar_t* text, unsigned long increment);
    // The `length` characters at `text`, which need no terminator.
    static String FromRange(const wchar_t* text, unsigned long length);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    // Sets the growth step for later growth; un-shares first, never reallocates.
    void SetBufferIncrementSize(unsigned long increment);

    unsigned long Len() const;
    bool IsEmpty() const { return Len() == 0; }
    // Size of the buffer in characters, terminator included.
    unsigned long Capacity() const;
    unsigned long BufferIncrement() const;

    operator const wchar_t*() const;
    const wchar_t* c_str() const { return *this; }

    // Reads one character; `index` must be below Len().
    template <std::integral I>
    const wchar_t& operator[](I index) const
    {
        return CharAt(static_cast<unsigned long>(index));
    }

    friend bool operator==(const String& a, const String& b);
    friend bool operator==(const String& a, const wchar_t* b);
    friend bool operator<(const String& a, const String& b);
    // Code-unit order of `a` against `b`: negative, 0 or positive.
    friend int OrderOf(const String& a, const String& b);

    // Character index of the first occurrence at or after `start`, or -1.
    long Find(const String& what, unsigned long start = 0) const;
    // Character index of the last occurrence, or -1.
    long FindLast(const String& what) const;

    String Mid(unsigned long index, unsigned long count) const;
    String Mid(unsigned long index) const;
    String Left(unsigned long n) const;
    String Right(unsigned long n) const;

    void Truncate(unsigned long n);
    void SetEmpty();
    void MakeLower();
    String AsLower() const;
    void TrimLeft();
    void TrimAll();

    String& operator+=(const String& other);
    String operator+(const String& other) const;
    friend String operator+(const wchar_t* a, const String& b);

    String& operator<<(const wchar_t* text);
    String& operator<<(const String& text);
    // Appending the character 0 adds nothing.
    String& operator<<(wchar_t c);
    // Numbers in decimal, padded to a pending width set by `width`, with '0' after
    // `leadzero`.
    String& operator<<(int n);
    String& operator<<(unsigned int n);
    String& operator<<(long n);
    String& operator<<(unsigned long n);
    String& operator<<(String& (*manipulator)(String&));
    String& operator<<(FormatManipulationData format);

    // Parse a number at the start of the text, after white space; 0 when none.
    const String& operator>>(int& value) const;
    const String& operator>>(double& value) const;

private:
    friend String& leadzero(String&);
    friend String& SetPendingWidth(String&, int);

    const wchar_t& CharAt(unsigned long index) const;
    void EnsureIndependent();
    void EnsureRoom(unsigned long extra);
    void Append(const wchar_t* text, unsigned long count);
    void AppendNumber(const char* digits, std::size_t count);
    template <typename N>
    String& AppendInteger(N n);

    StringRecord* m_record;
};

inline bool operator!=(const String& a, const String& b) { return !(a == b); }
inline bool operator!=(const String& a, const wchar_t* b) { return !(a == b); }
inline bool operator>(const String& a, const String& b) { return b < a; }

String GetEmptyString();

// Manipulators for operator<<: `leadzero` pads the next padded number with '0',
// `newline` appends "\r\n", `width(n)` pads the next number to n characters.
String& leadzero(String& s);
String& newline(String& s);
String& SetPendingWidth(String& s, int n);
FormatManipulationData width(int n);

// Writes the UTF-8 form of `text` and a terminating 0 byte to `out`, and returns the
// number of bytes that takes; with `out` null it only returns that number. In the
// escaped form '=' becomes "==" and every byte of a non-ASCII character becomes '='
// and two upper-case hexadecimal digits.
unsigned long EncodeToUTF8(const String& text, char* out, bool escaped);
// Decodes NUL-terminated UTF-8; an invalid lead byte ends the text. `escaped` has no
// effect on decoding.
String DecodeFromUTF8(const char* bytes, bool escaped = false);

// Convenience forms for the edges of the system (libraries that take std::string).
std::string ToUTF8(const String& text);
String FromUTF8(const std::string& bytes);

} // namespace Orvex
