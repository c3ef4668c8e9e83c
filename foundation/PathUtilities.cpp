/*
 * Does pure string work on std::wstring_view over a String's characters. Components splits on a
 * set of separator characters and drops empty runs, Join puts '/' between parts, and FromWide
 * builds the result String. The views point into the String parameter, so they are used only while
 * it lives.
 */
#include "foundation/PathUtilities.h"

#include <string>
#include <string_view>
#include <vector>

namespace Orvex {

namespace {

    std::wstring_view View(const String& path) { return std::wstring_view(path.c_str(), path.Len()); }

    // The non-empty runs of `path` between any of the `separators`.
    std::vector<std::wstring_view> Components(std::wstring_view path, std::wstring_view separators)
    {
        std::vector<std::wstring_view> components;
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t end = path.find_first_of(separators, start);
            if (end == std::wstring_view::npos)
                end = path.size();
            // Empty runs between adjacent separators are skipped: "a//b/" split on "/" gives "a"
            // and "b".
            if (end > start)
                components.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return components;
    }

    std::wstring Join(const std::vector<std::wstring_view>& components)
    {
        std::wstring joined;
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (i > 0)
                joined.push_back(L'/');
            joined.append(components[i]);
        }
        return joined;
    }

    String FromWide(const std::wstring& text) { return String::FromRange(text.data(), text.size()); }

    bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

    // Index just past the last '/', '\' or ':', or 0.
    std::size_t LastComponentStart(std::wstring_view path)
    {
        const std::size_t at = path.find_last_of(L"/\\:");
        return at == std::wstring_view::npos ? 0 : at + 1;
    }

} // namespace

String CorrectPathSeparators(String path)
{
    const std::wstring_view in = View(path);
    if (in.find(L'\\') == std::wstring_view::npos)
        return path;
    // Splits on '\' only, so a '/' stays inside a component: "a\b/" gives "a" and "b/", joined to
    // "a/b/" with no extra separator.
    const std::vector<std::wstring_view> components = Components(in, L"\\");
    std::wstring out;
    if (in.front() == L'\\')
        out.push_back(L'/');
    out += Join(components);
    // The last component may itself end with '/', which then is the trailing separator.
    if (!components.empty() && IsSeparator(in.back()) && out.back() != L'/')
        out.push_back(L'/');
    return FromWide(out);
}

String RemoveLeadPath(String path) { return path.Mid(LastComponentStart(View(path))); }

String RemoveTrailName(String path)
{
    const std::size_t start = LastComponentStart(View(path));
    // Left(start - 1) drops the separator that ends the folder: "a/b/c" has start 4, giving "a/b".
    return start == 0 ? String() : path.Left(start - 1);
}

String RemoveExtension(String path, String& extension)
{
    const long dot = path.FindLast(L".");
    if (dot < 0) {
        extension.SetEmpty();
        return path;
    }
    // The extension keeps its dot: "a.tar.gz" gives "a.tar" and ".gz".
    extension = path.Mid(static_cast<unsigned long>(dot));
    return path.Left(static_cast<unsigned long>(dot));
}

String FilterPathReversals(String path)
{
    const std::wstring_view in = View(path);
    // Removing each ".." with the component before it, from the left, is what a stack
    // does; a ".." with nothing left before it is dropped.
    std::vector<std::wstring_view> kept;
    for (std::wstring_view component : Components(in, L"/\\")) {
        if (component != L"..")
            kept.push_back(component);
        else if (!kept.empty())
            kept.pop_back();
    }
    std::wstring out;
    // The leading character is copied as it was: "/a/../../b/" keeps a, pops it for the first
    // "..", drops the second, keeps b, and yields "/b".
    if (!in.empty() && IsSeparator(in.front()))
        out.push_back(in.front());
    out += Join(kept);
    return FromWide(out);
}

bool PathSeparatorIsBackslash() { return false; }

} // namespace Orvex
