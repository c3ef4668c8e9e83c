/*
 * Keeps a sorted snapshot of matching entries in m_listing, filled by List through the subclass's
 * MediaFindFirst and MediaFindNext, and hands them out one by one through m_cursor. m_needsRefresh
 * starts true, is cleared only by a successful RefreshList, and is set again by DeleteAllFiles, so
 * FirstFile and NextFile list lazily. Existence checks and creation walk the path through
 * IterateComponents, which passes each level to a medium operation.
 */
#include "storage/Directory.h"

namespace Orvex {

namespace {

    // The part of a wildcard before its first '*' (empty when it starts with one), with
    // the rest, where "*.*" and "*." become "*".
    void SplitWildcard(const String& wildcard, String& prefix, String& rest)
    {
        const long star = wildcard.Find(L"*");
        if (star < 0) {
            prefix = String();
            // Without a star the whole wildcard is matched by the platform; an empty one means
            // "*".
            rest = wildcard.IsEmpty() ? String(L"*") : wildcard;
            return;
        }
        // Example: "ab*.txt" gives prefix "ab" and rest "*.txt"; "*.*" gives "" and "*".
        prefix = wildcard.Left(static_cast<unsigned long>(star));
        rest = wildcard.Mid(static_cast<unsigned long>(star));
        if (rest == L"*.*" || rest == L"*.")
            rest = L"*";
    }

    // Case-sensitive; '?' in the prefix stands for any one character.
    bool HasPrefix(const String& name, const String& prefix)
    {
        // A shorter name cannot carry the prefix, and this keeps name[i] in range.
        if (name.Len() < prefix.Len())
            return false;
        for (unsigned long i = 0; i < prefix.Len(); ++i) {
            if (prefix[i] != L'?' && prefix[i] != name[i])
                return false;
        }
        return true;
    }

    bool IsDotLevel(const String& component) { return component == L"." || component == L".."; }

} // namespace

Directory::Directory(String path, ListingType type, const wchar_t* wildcard)
    : m_path(path)
    , m_wildcard(wildcard && *wildcard ? wildcard : L"*")
    , m_type(type)
{
    m_listing.SetIncrement(kListingIncrement);
}

Directory::~Directory() = default;

String Directory::EnsureSeparator(String path)
{
    if (path.IsEmpty())
        return path;
    const wchar_t last = path[path.Len() - 1];
    if (last != L'/' && last != L'\\')
        path << L'/';
    return path;
}

ErrorInfo* Directory::RefreshList() { return RefreshList(m_type, m_wildcard); }

ErrorInfo* Directory::RefreshList(ListingType type, String wildcard)
{
    m_type = type;
    m_wildcard = wildcard;
    // Set before listing, so a failed listing leaves it true and the next FirstFile or NextFile
    // tries again.
    m_needsRefresh = true;
    m_listing.Truncate(0);
    ORVEX_TRY(List(type, wildcard, m_listing));
    // The cursor restarts only after a successful listing.
    m_cursor = 0;
    m_needsRefresh = false;
    return nullptr;
}

ErrorInfo* Directory::List(ListingType type, const String& wildcard, VArray<Entry>& listing)
{
    String prefix;
    String rest;
    SplitWildcard(wildcard, prefix, rest);
    // The platform matches the whole pattern without case; the prefix is then held to
    // its case.
    const String pattern = prefix + rest;
    // The current directory "." is taken to exist; any other path is checked level by level first.
    if (m_path != L".")
        ORVEX_TRY(DoesNotExist());
    const bool directories = type == kDirectories;
    const String fullPath = EnsureSeparator(m_path) + pattern;
    Entry entry;
    bool done = false;
    ORVEX_TRY(MediaFindFirst(directories, fullPath, m_path, pattern, entry.name, entry.time, entry.size, done));
    while (!done) {
        // The platform matches without case; this drops names whose prefix differs in case.
        if (HasPrefix(entry.name, prefix))
            listing.Add(entry);
        ORVEX_TRY(MediaFindNext(directories, fullPath, m_path, pattern, entry.name, entry.time, entry.size, done));
    }
    listing.Sort();
    return nullptr;
}

bool Directory::Deliver(String& name, DirectoryFileTime& time, FileSize& size)
{
    // Past the last entry, false is returned and the cursor stays put.
    if (m_cursor >= m_listing.Count())
        return false;
    const Entry& entry = static_cast<const VArray<Entry>&>(m_listing)[m_cursor++];
    name = entry.name;
    time = entry.time;
    size = entry.size;
    return true;
}

bool Directory::FirstFile(String& name, DirectoryFileTime& time, FileSize& size, ErrorInfo*& error)
{
    error = nullptr;
    if (m_needsRefresh && (error = RefreshList()))
        return false;
    // Always restarts at the first entry, even when no new listing was needed.
    m_cursor = 0;
    return Deliver(name, time, size);
}

bool Directory::NextFile(String& name, DirectoryFileTime& time, FileSize& size, ErrorInfo*& error)
{
    error = nullptr;
    if (m_needsRefresh && (error = RefreshList()))
        return false;
    return Deliver(name, time, size);
}

ErrorInfo* Directory::DoesNotExist()
{
    if (m_path == L"/")
        return nullptr;
    // Checked by path, not by changing the current directory: that is shared by every
    // thread, and a relative path would be resolved against the level just entered.
    return IterateComponents(&Directory::MediaCheckDirectory, true);
}

ErrorInfo* Directory::EnsureExists()
{
    if (m_path == L"/")
        return nullptr;
    return IterateComponents(&Directory::MediaCreateDirectoryIfNotExist, true);
}

ErrorInfo* Directory::DeleteAllFiles(String wildcard)
{
    VArray<Entry> listing;
    listing.SetIncrement(kListingIncrement);
    ORVEX_TRY(List(kFiles, wildcard.IsEmpty() ? String(L"*.*") : wildcard, listing));
    // The stored listing may name removed files now.
    m_needsRefresh = true;
    // Removes from the last name back to the first, stopping at the first error.
    for (unsigned long i = listing.Count(); i > 0; --i)
        ORVEX_TRY(MediaRemoveFile(static_cast<const VArray<Entry>&>(listing)[i - 1].name));
    return nullptr;
}

ErrorInfo* Directory::IterateComponents(ComponentMethod method, bool cumulative)
{
    String rest = m_path;
    // Example: "/a/b" calls method("/a"), then method("/a/b"); "c:/x" skips "c:" and calls
    // method("c:/x").
    const bool rooted = !rest.IsEmpty() && rest[0] == L'/';
    String prefix = rooted ? String(L"/") : String();
    bool first = true;
    unsigned long start = rooted ? 1 : 0;
    // The <= lets a path without a trailing '/' yield its last component when Find fails.
    while (start <= rest.Len()) {
        long slash = rest.Find(L"/", start);
        const unsigned long end = slash < 0 ? rest.Len() : static_cast<unsigned long>(slash);
        const String component = rest.Mid(start, end - start);
        start = end + 1;
        if (component.IsEmpty())
            continue;
        const bool drive = component.Len() == 2 && component[1] == L':';
        if (cumulative) {
            // No '/' is added after the root "/" or before the first component.
            if (!prefix.IsEmpty() && prefix != L"/")
                prefix << L'/';
            prefix << component;
            // Dot levels and a leading drive stay in the prefix but are not passed to the method.
            if (IsDotLevel(component) || (drive && first && !rooted)) {
                first = false;
                continue;
            }
            first = false;
            ORVEX_TRY((this->*method)(prefix));
        } else {
            // Without cumulative, any component starting with '.', hidden names included, is
            // skipped.
            if (component[0] == L'.' || drive)
                continue;
            ORVEX_TRY((this->*method)(component));
        }
    }
    return nullptr;
}

} // namespace Orvex
