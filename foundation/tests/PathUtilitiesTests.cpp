/*
 * Tests the path helpers through tables of inputs and expected results. One test runs each
 * one-argument String-to-String function over sample paths and reports the function's name and the
 * input on failure. The second test checks RemoveExtension, which returns the text before the last
 * dot and writes the rest, dot included, into an out parameter. W copies a String into a
 * std::wstring by pointer and length so gtest can compare and print it.
 */
#include "foundation/PathUtilities.h"

#include <gtest/gtest.h>

#include <string>

using Orvex::String;

namespace {

std::wstring W(const String& s) { return std::wstring(s.c_str(), s.Len()); }

// The one-argument path functions, each with the text it gives for a path.
TEST(PathUtilities, SplitAndRejoinPaths)
{
    using PathFunction = String (*)(String);
    // Each row carries the function's name next to its pointer, because the failure message can
    // only show the name from the row.
    const struct {
        PathFunction function;
        const char* name;
        const wchar_t* path;
        const wchar_t* result;
    } cases[] = {
        // Backslashes become slashes.
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"/a/b/c.txt", L"/a/b/c.txt" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"a//b/", L"a//b/" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"", L"" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"a\\b\\c.txt", L"a/b/c.txt" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"\\a\\b", L"/a/b" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"\\\\server\\share\\", L"/server/share/" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"a\\\\b", L"a/b" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"a\\b/", L"a/b/" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"/a\\b", L"/a/b" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"\\", L"/" },
        { Orvex::CorrectPathSeparators, "CorrectPathSeparators", L"a b\\c d", L"a b/c d" },
        // The last component.
        { Orvex::RemoveLeadPath, "RemoveLeadPath", L"/a/b/c.txt", L"c.txt" },
        { Orvex::RemoveLeadPath, "RemoveLeadPath", L"a\\b\\c.txt", L"c.txt" },
        { Orvex::RemoveLeadPath, "RemoveLeadPath", L"C:c.txt", L"c.txt" },
        { Orvex::RemoveLeadPath, "RemoveLeadPath", L"/a/b/", L"" },
        { Orvex::RemoveLeadPath, "RemoveLeadPath", L"c.txt", L"c.txt" },
        { Orvex::RemoveLeadPath, "RemoveLeadPath", L"", L"" },
        // The folder part.
        { Orvex::RemoveTrailName, "RemoveTrailName", L"/a/b/c.txt", L"/a/b" },
        { Orvex::RemoveTrailName, "RemoveTrailName", L"a\\b\\c.txt", L"a\\b" },
        { Orvex::RemoveTrailName, "RemoveTrailName", L"/a/b/", L"/a/b" },
        { Orvex::RemoveTrailName, "RemoveTrailName", L"/c.txt", L"" },
        { Orvex::RemoveTrailName, "RemoveTrailName", L"c.txt", L"" },
        { Orvex::RemoveTrailName, "RemoveTrailName", L"", L"" },
        // Each ".." goes with the component before it; one with nothing before it is dropped.
        { Orvex::FilterPathReversals, "FilterPathReversals", L"/a/b/../c", L"/a/c" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"a\\b\\..\\..\\c", L"c" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"\\a\\..\\b", L"\\b" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"a/b/c", L"a/b/c" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"a//b/", L"a/b" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"a/b/c/../../d/../e", L"a/e" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"../secret", L"secret" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"/../../etc/passwd", L"/etc/passwd" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"a/../../b", L"b" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"..", L"" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"/", L"/" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"", L"" },
        { Orvex::FilterPathReversals, "FilterPathReversals", L"a/..b/c..", L"a/..b/c.." },
    };
    // Rows worth noting: CorrectPathSeparators turns a run of backslashes into one slash but keeps
    // doubled slashes. RemoveTrailName keeps the input's own separators and drops a trailing one.
    // FilterPathReversals also drops empty components, so "a//b/" becomes "a/b", keeps a leading
    // separator, and leaves names that merely contain ".." alone.
    for (const auto& c : cases)
        EXPECT_EQ(W(c.function(c.path)), c.result) << c.name << ": " << c.path;
}

TEST(PathUtilities, RemoveExtensionSplitsAtTheLastDot)
{
    // The split is at the last dot anywhere in the path, not only in the last component. So
    // "/a.d/c" gives the stem "/a" and the extension ".d/c", and ".hidden" gives an empty stem.
    const struct {
        const wchar_t* path;
        const wchar_t* stem;
        const wchar_t* extension;
    } cases[] = {
        { L"/a/b/c.txt", L"/a/b/c", L".txt" },
        { L"archive.tar.gz", L"archive.tar", L".gz" },
        { L"/a/b/c", L"/a/b/c", L"" },
        { L"/a.d/c", L"/a", L".d/c" },
        { L"name.", L"name", L"." },
        { L".hidden", L"", L".hidden" },
        { L"", L"", L"" },
    };
    for (const auto& c : cases) {
        // The out parameter is seeded with non-empty text, so each row proves it is overwritten,
        // including with empty text when there is no dot.
        String extension = L"stale";
        EXPECT_EQ(W(Orvex::RemoveExtension(c.path, extension)), c.stem) << c.path;
        EXPECT_EQ(W(extension), c.extension) << c.path;
    }
}

} // namespace
