#include "foundation/PathUtilities.h"

#include <gtest/gtest.h>

#include <string>

using Orvex::String;

namespace {

std::wstring W(const String& s) { return std::wstring(s.c_str(), s.Len()); }

struct PathCase {
    const wchar_t* path;
    const wchar_t* result;
};

TEST(PathUtilities, CorrectPathSeparatorsTurnsBackslashesIntoSlashes)
{
    const PathCase cases[] = {
        { L"/a/b/c.txt", L"/a/b/c.txt" },
        { L"a//b/", L"a//b/" },
        { L"", L"" },
        { L"a\\b\\c.txt", L"a/b/c.txt" },
        { L"\\a\\b", L"/a/b" },
        { L"\\\\server\\share\\", L"/server/share/" },
        { L"a\\\\b", L"a/b" },
        { L"a\\b/", L"a/b/" },
        { L"/a\\b", L"/a/b" },
        { L"\\", L"/" },
        { L"a b\\c d", L"a b/c d" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(Orvex::CorrectPathSeparators(c.path)), c.result) << c.path;
}

TEST(PathUtilities, RemoveLeadPathKeepsTheLastComponent)
{
    const PathCase cases[] = {
        { L"/a/b/c.txt", L"c.txt" },
        { L"a\\b\\c.txt", L"c.txt" },
        { L"C:c.txt", L"c.txt" },
        { L"/a/b/", L"" },
        { L"c.txt", L"c.txt" },
        { L"", L"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(Orvex::RemoveLeadPath(c.path)), c.result) << c.path;
}

TEST(PathUtilities, RemoveTrailNameKeepsTheFolderPart)
{
    const PathCase cases[] = {
        { L"/a/b/c.txt", L"/a/b" },
        { L"a\\b\\c.txt", L"a\\b" },
        { L"/a/b/", L"/a/b" },
        { L"/c.txt", L"" },
        { L"c.txt", L"" },
        { L"", L"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(Orvex::RemoveTrailName(c.path)), c.result) << c.path;
}

TEST(PathUtilities, RemoveExtensionSplitsAtTheLastDot)
{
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
        String extension = L"stale";
        EXPECT_EQ(W(Orvex::RemoveExtension(c.path, extension)), c.stem) << c.path;
        EXPECT_EQ(W(extension), c.extension) << c.path;
    }
}

TEST(PathUtilities, FilterPathReversalsNeverClimbsAboveTheStart)
{
    const PathCase cases[] = {
        { L"/a/b/../c", L"/a/c" },
        { L"a\\b\\..\\..\\c", L"c" },
        { L"\\a\\..\\b", L"\\b" },
        { L"a/b/c", L"a/b/c" },
        { L"a//b/", L"a/b" },
        { L"a/b/c/../../d/../e", L"a/e" },
        // ".." with nothing before it is dropped.
        { L"../secret", L"secret" },
        { L"/../../etc/passwd", L"/etc/passwd" },
        { L"a/../../b", L"b" },
        { L"..", L"" },
        { L"/", L"/" },
        { L"", L"" },
        { L"a/..b/c..", L"a/..b/c.." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(Orvex::FilterPathReversals(c.path)), c.result) << c.path;
}

} // namespace
