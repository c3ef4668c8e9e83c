#pragma once

// Path text manipulation: separators, the last component, the folder part, the
// extension and ".." components. Pure text work; nothing here touches the file system.

#include "foundation/String.h"

namespace Orvex {

// The path with '\' separators turned into '/': a leading '\' stays a leading '/', runs
// of separators become one, and a trailing separator is kept. A path without '\' is
// returned unchanged.
String CorrectPathSeparators(String path);

// The last component: the text after the last '/', '\' or ':' (empty when the path ends
// with one; the whole path when it has none).
String RemoveLeadPath(String path);

// The folder part: everything before the last component, without the separator that ends
// it; empty for a name without folder.
String RemoveTrailName(String path);

// The path without its extension, which goes to `extension` starting with the '.'. The
// last '.' anywhere counts, also one in a folder name; without one, `extension` is emptied.
String RemoveExtension(String path, String& extension);

// The path with each ".." removed together with the component before it, rejoined with
// '/' behind the leading separator the path had ('/' or '\'), if any. A ".." with no
// component before it is dropped, so the result never climbs above where the path starts.
// Empty components vanish, and with them a trailing separator.
String FilterPathReversals(String path);

// Whether this platform separates path components with '\' (it uses '/').
bool PathSeparatorIsBackslash();

} // namespace Orvex
