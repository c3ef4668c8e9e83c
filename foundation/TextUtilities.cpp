/*
 * Text helpers whose only shared state is the native strings table. HtmlDecode turns percent
 * escapes into bytes held one per wide character, then rejoins the runs that form UTF-8. UrlDecode
 * puts the form '+' rule in front of HtmlDecode, and HtmlEscape keeps text from being read as
 * markup. InvalidEmailAddress and SQLSafe report broken rules, several of their messages passing
 * through NATIVE. NATIVE reads the table that SetNativeStrings publishes through one atomic
 * pointer, so lookups take no lock.
 */
#include "foundation/TextUtilities.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvex {

namespace {

    // Set at start-up or on a change of language, read from any thread: the release store
    // publishes a fully built table, which is not changed while it is set.
    std::atomic<const Map<String, String>*> s_nativeStrings { nullptr };

    // The view is bounded by Len() rather than by a terminating zero.
    std::wstring_view View(const String& text) { return std::wstring_view(text.c_str(), text.Len()); }

    bool Contains(const String& text, wchar_t c) { return View(text).find(c) != std::wstring_view::npos; }

    // Gives 0-15 for a hexadecimal digit in either case, and -1 for any other character; callers
    // take -1 as "not an escape".
    int HexValue(wchar_t c)
    {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    }

    bool IsContinuation(std::uint32_t c) { return c >= 0x80 && c <= 0xBF; }

    // Joins the characters 0x80-0xFF that form valid UTF-8 sequences into the characters
    // they encode. Everything else is kept as it is: decoding all the text as bytes would
    // lose a byte that is not valid UTF-8 (and all that follows it), and the high bits of
    // characters that were never encoded.
    String JoinUTF8Sequences(const std::wstring& units)
    {
        std::wstring text;
        text.reserve(units.size());
        const std::size_t count = units.size();
        for (std::size_t i = 0; i < count;) {
            // Only 0xC2-0xDF, 0xE0-0xEF and 0xF0-0xF4 start a sequence. So 0xC0 and 0xC1, which
            // could only encode overlong forms, and every unit above 0xFF pass through one at a
            // time.
            const auto lead = static_cast<std::uint32_t>(units[i]);
            int continuation = 0;
            std::uint32_t c = 0;
            std::uint32_t minimum = 0;
            if (lead >= 0xC2 && lead <= 0xDF) {
                continuation = 1;
                c = lead & 0x1F;
                minimum = 0x80;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                continuation = 2;
                c = lead & 0x0F;
                minimum = 0x800;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                continuation = 3;
                c = lead & 0x07;
                minimum = 0x10000;
            }
            // The bound makes sure every continuation unit exists; a lead byte at the end of the
            // text is kept as a single character.
            bool valid = continuation > 0 && i + continuation < count;
            for (int k = 1; valid && k <= continuation; ++k) {
                const auto next = static_cast<std::uint32_t>(units[i + k]);
                valid = IsContinuation(next);
                // Each continuation adds six payload bits. Example: 0xC3 0xA9 starts with c =
                // 0x03, then (0x03 << 6) | 0x29 = 0xE9, so the pair becomes the one character
                // U+00E9.
                c = (c << 6) | (next & 0x3F);
            }
            // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF
            // that F4 leads can reach, and UTF-16 surrogate values.
            valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
            if (valid) {
                text.push_back(static_cast<wchar_t>(c));
                i += continuation + 1;
            } else {
                // On failure only the lead moves on, so the unit after it can still start a valid
                // sequence of its own.
                text.push_back(units[i]);
                ++i;
            }
        }
        return String::FromRange(text.data(), text.size());
    }

} // namespace

void UrlDecode(String& text)
{
    // Pluses become spaces before percent-decoding, so an encoded plus ("%2B") ends as '+'; the
    // other order would make it a space. Text with no '+' is not copied.
    if (Contains(text, L'+')) {
        std::wstring spaced(View(text));
        for (wchar_t& c : spaced) {
            if (c == L'+')
                c = L' ';
        }
        text = String::FromRange(spaced.data(), spaced.size());
    }
    text = HtmlDecode(text);
}

String HtmlDecode(String text)
{
    const std::wstring_view in = View(text);
    const std::size_t length = in.size();
    std::wstring units;
    bool replaced = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t percent = in.find(L'%', pos);
        // Two characters must follow the '%'. In "100%" or "5%a" the search stops there and the
        // rest is appended unchanged.
        if (percent == std::wstring_view::npos || percent + 2 >= length)
            break;
        const int high = HexValue(in[percent + 1]);
        const int low = HexValue(in[percent + 2]);
        // A '%' not followed by two hexadecimal digits (a quote, a word, the end) is text;
        // "%00" too, since a zero character would cut the text short wherever it goes.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            // Keeps the text up to and including this '%' and resumes just after it. So "%%41"
            // keeps the first '%' and decodes the second, giving "%A".
            units.append(in.substr(pos, percent + 1 - pos));
            pos = percent + 1;
            continue;
        }
        units.append(in.substr(pos, percent - pos));
        // Each escape yields one unit from 0x01 to 0xFF; multi-byte characters are rebuilt later
        // by JoinUTF8Sequences. Example: "a%20b" gives 'a', 0x20, then the tail "b".
        units.push_back(static_cast<wchar_t>(high * 16 + low));
        replaced = true;
        pos = percent + 3;
    }
    // With no escape decoded the input comes back as is, so characters 0x80-0xFF already present
    // in plain text are never joined as UTF-8.
    if (!replaced)
        return text;
    units.append(in.substr(pos));
    return JoinUTF8Sequences(units);
}

String HtmlEscape(String text)
{
    const std::wstring_view in = View(text);
    // Text with none of the five characters comes back without a copy being built.
    if (in.find_first_of(L"&<>\"'") == std::wstring_view::npos)
        return text;
    std::wstring out;
    out.reserve(in.size() + in.size() / 4);
    // A single pass over the input means the '&' of an entity just written is never escaped again:
    // "<" becomes "&lt;", not "&amp;lt;".
    for (const wchar_t c : in) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return String::FromRange(out.data(), out.size());
}

String imp_HtmlLinespace() { return String(L"<p>&nbsp;</p>"); }

String HtmlLinespace() { return imp_HtmlLinespace(); }

ErrorInfo* InvalidEmailAddress(String address)
{
    // The checks run in order and the first one that fails is returned, so an address breaking
    // several rules reports only the earliest.
    address.TrimAll();
    if (address.IsEmpty())
        return MakeError(L"Email address must not be blank");
    const long at = address.Find(L"@");
    if (at < 0)
        return MakeError(L"Email address must contain an '@' character");
    if (address.Find(L"@", static_cast<unsigned long>(at) + 1) >= 0)
        return MakeError(L"Email address should have only one '@' character");
    const long lastDot = address.FindLast(L".");
    if (lastDot < 0)
        return MakeError(L"Email address must contain a '.' character");
    if (address.Find(L"..") >= 0)
        return MakeError(L"Email address has two dots '..' instead of '.' ");
    if (lastDot < 2)
        return MakeError(L"Email address must have at least two characters before the '.'");
    if (static_cast<long>(address.Len()) - lastDot - 1 < 2)
        return MakeError(L"Email address has insufficient characters after the '.'");
    if (lastDot < at + 2)
        return MakeError(L"Email address has insufficient characters between the '@' and the '.'");
    if (at < 2)
        return MakeError(L"Email address has insufficient characters before  the '@'");

    static constexpr const wchar_t* kReservedMailboxes[]
        = { L"abuse@", L"root@", L"info@", L"postmaster@", L"support@", L"webmaster@" };
    // The reserved names are searched anywhere in the address, so an address containing one, such
    // as "myinfo@...", is refused as well.
    for (const wchar_t* mailbox : kReservedMailboxes) {
        if (address.Find(mailbox) >= 0)
            return MakeError(NATIVE(L"Email address not acceptable. Please choose another address."));
    }
    if (Contains(address, L' ') || Contains(address, L'\t'))
        return MakeError(NATIVE(L"Email address has spaces. Remove the spaces."));
    if (Contains(address, L'&') || Contains(address, L'+'))
        return MakeError(NATIVE(L"Email address should not have a & or +."));
    if (Contains(address, L','))
        return MakeError(NATIVE(L"Email address has a comma in it. Did you mean to type a '.' instead?"));
    return nullptr;
}

String SQLSafe(String text, bool allowQuotes)
{
    static constexpr wchar_t kQuotes[] = { L'\'', L'"' };
    static constexpr wchar_t kOthers[] = { L'\\', L';', L'%', L'_', L'#' };
    String result;
    // Adds `c` to the message when the text holds it: the first hit writes the prefix, later ones
    // add a space first. Characters appear in table order, not text order; "a;b%" with quotes
    // allowed gives the prefix followed by "; %".
    auto check = [&](wchar_t c) {
        if (!Contains(text, c))
            return;
        if (result.IsEmpty())
            result = NATIVE(L"Disallowed characters in text: ");
        else
            result << L' ';
        result << c;
    };
    if (!allowQuotes) {
        for (wchar_t c : kQuotes)
            check(c);
    }
    for (wchar_t c : kOthers)
        check(c);
    return result;
}

String NATIVE(String english)
{
    // The acquire load pairs with the release store in SetNativeStrings, so any table seen here is
    // seen fully built.
    const Map<String, String>* table = s_nativeStrings.load(std::memory_order_acquire);
    if (!table)
        return english;
    const long at = table->Find(english);
    // A key that is not found (negative index) falls back to the English text.
    return at < 0 ? english : table->ValueAt(static_cast<unsigned long>(at));
}

void SetNativeStrings(const Map<String, String>* table) { s_nativeStrings.store(table, std::memory_order_release); }

const Map<String, String>* NativeStrings() { return s_nativeStrings.load(std::memory_order_acquire); }

int compare(double a, double b)
{
    // Equal infinities differ by NaN, so they are caught before the tolerance.
    if (a == b || std::fabs(a - b) <= DBL_EPSILON)
        return 0;
    // Example: 1.0 and 1.0 + DBL_EPSILON give 0, while 1.0 and 1.0 + 2 * DBL_EPSILON give -1.
    return a > b ? 1 : -1;
}

} // namespace Orvex
