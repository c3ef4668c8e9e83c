#pragma once

// Text helpers used across the system: decoding of submitted form text, the e-mail
// address check, the check for characters kept away from the server's database, the
// table of translated interface strings (NATIVE) and a tolerant floating-point compare.

#include "foundation/ErrorInfo.h"
#include "foundation/Map.h"
#include "foundation/String.h"

namespace Orvex {

// Form decoding in place: every '+' becomes a space, then HtmlDecode.
void UrlDecode(String& text);

// Percent-decoding: each "%XY" with two hexadecimal digits (either case) becomes the byte
// XY, and when any was decoded the byte sequences that form UTF-8 become their characters.
// A '%' without two hexadecimal digits after it, and "%00", stay as they are; a byte that
// is not part of valid UTF-8 becomes the character of the same value (Latin-1).
String HtmlDecode(String text);

// `text` as HTML text or attribute value: '&', '<', '>', '"' and '\'' become their
// entities, so whatever a user or the server wrote shows as written and is never read as
// markup. Every value that did not come from the program itself goes through it on its
// way into a page.
String HtmlEscape(String text);

// The HTML for an empty line, "<p>&nbsp;</p>".
String HtmlLinespace();
String imp_HtmlLinespace();

// Null for an acceptable address (surrounding white space is ignored), otherwise the
// first rule it breaks, as an error the caller owns.
[[nodiscard]] ErrorInfo* InvalidEmailAddress(String address);

// Empty when the text may be sent to the server's database; otherwise the message that
// names the disallowed characters it contains. The apostrophe and the double quote are
// disallowed unless `allowQuotes`.
String SQLSafe(String text, bool allowQuotes);

// The translation of `english` from the native strings table, or `english` itself when
// there is no table or no translation. Any thread.
String NATIVE(String english);

// Makes `table` the process-wide native strings table (null: none). Call it at start-up
// or when the language changes; the caller keeps the table alive and unchanged for as
// long as it is set, since other threads read it without a lock.
void SetNativeStrings(const Map<String, String>* table);
const Map<String, String>* NativeStrings();

// Loads a translation file into `table` and makes it the native strings table. Each
// line holds the English text and its translation, in double quotes where they hold
// spaces; a key already in the table keeps its first value. A file that cannot be read
// is logged and changes nothing. Defined by the storage library, which owns file access.
void ReadNativeStrings(String path, Map<String, String>& table);

// 0 when `a` and `b` differ by at most the double epsilon (an absolute tolerance, meant
// for values near 1), else 1 when a > b and -1 when a < b. Equal infinities give 0; a NaN
// gives -1.
int compare(double a, double b);

} // namespace Orvex
