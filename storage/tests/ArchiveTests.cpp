/*
 * Tests the storage archive functions against real files in a TestFolder. It covers single-file
 * copy, delete and permission helpers, zipping one file and unzipping it, and the zip-to-dat text
 * chain and back. It also covers refusal of entries whose names would resolve outside the target
 * folder, and error reports for missing or broken input. Archives for the refusal cases are built
 * directly with JUCE's ZipFile::Builder so entry names can be anything, and EntryNames reads names
 * back through juce::ZipFile. Every result goes through TextOf, where empty text means success.
 */
#include "storage/Archives.h"
#include "storage/testing/TestFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

using namespace Orvex;
using Orvex::Testing::TestFolder;
using Orvex::Testing::TextOf;

namespace {

// Writes an archive with the given entries (name and content) as a hostile or foreign
// sender would.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The whole archive is built in memory and only then written to disc, so a builder failure
    // leaves no partial file.
    juce::MemoryOutputStream archive;
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry(new juce::MemoryInputStream(content.data(), content.size(), true), 9,
            juce::String::fromUTF8(name.c_str()), juce::Time::getCurrentTime());
    // ASSERT_TRUE in a void helper only returns from this helper; the failure is recorded but the
    // calling test goes on.
    ASSERT_TRUE(builder.writeToStream(archive, nullptr));
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(archive.getData()), static_cast<std::streamsize>(archive.getDataSize()));
}

std::vector<std::string> EntryNames(const std::string& path)
{
    // Entry names are returned exactly as stored, so tests can check the prefix and separator a
    // writer used.
    juce::ZipFile zip(juce::File(juce::String::fromUTF8(path.c_str())));
    std::vector<std::string> names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.push_back(zip.getEntry(i)->filename.toStdString());
    return names;
}

TEST(Archives, CopyAndDeleteSingleFiles)
{
    TestFolder folder;
    folder.Put("source", "new content");
    folder.Put("existing", "old content");
    // A nonzero last argument refuses to replace an existing target, so this copy fails and the
    // old content stays; 0 allows the replacement on the next line.
    EXPECT_FALSE(CopyFile(folder("source"), folder("existing"), 1));
    EXPECT_EQ(folder.Get("existing"), "old content");
    EXPECT_TRUE(CopyFile(folder("source"), folder("existing"), 0));
    EXPECT_EQ(folder.Get("existing"), "new content");
    EXPECT_TRUE(CopyFile(folder("source"), folder("fresh"), 1));
    EXPECT_EQ(folder.Get("fresh"), "new content");
    EXPECT_FALSE(CopyFile(folder("missing"), folder("other"), 0));

    // Deleting a file that does not exist counts as success.
    EXPECT_TRUE(DeleteFile(folder("missing")));
    EXPECT_TRUE(DeleteFile(folder("fresh")));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("fresh")));

    // Only owner read is left; EnsureWriteable has to give owner write back, and it fails for a
    // missing file.
    std::filesystem::permissions(folder.Native("existing"), std::filesystem::perms::owner_read);
    EXPECT_TRUE(EnsureWriteable(folder("existing")));
    EXPECT_NE(std::filesystem::status(folder.Native("existing")).permissions() & std::filesystem::perms::owner_write,
        std::filesystem::perms::none);
    EXPECT_FALSE(EnsureWriteable(folder("missing")));
}

TEST(Archives, ZipsOneFileAndUnzipsItBack)
{
    TestFolder folder;
    // 300000 bytes drawn from 0 to 6 compress well, which the size check below relies on: the zip
    // must come out under 150000 bytes.
    std::string content(300000, '\0');
    std::mt19937 random(3);
    for (char& c : content)
        c = static_cast<char>(random() % 7); // Compressible, with zero bytes.
    folder.Put("transfer.tmp", content);

    ASSERT_EQ(TextOf(ZipSingleFile(folder("transfer.tmp"), folder("transfer.zip"))), "");
    EXPECT_EQ(EntryNames(folder.Native("transfer.zip")), std::vector<std::string> { ".\\transfer.tmp" });
    EXPECT_LT(folder.Get("transfer.zip").size(), content.size() / 2);

    std::filesystem::create_directory(folder.Native("out"));
    // A file of the same name already in the output folder must be overwritten by Unzip.
    folder.Put("out/transfer.tmp", "to be replaced");
    ASSERT_EQ(TextOf(Unzip(folder("transfer.zip"), folder("out"))), "");
    EXPECT_EQ(folder.Get("out/transfer.tmp"), content);
}

TEST(Archives, DatChainRoundTrip)
{
    TestFolder folder;
    // Archives of 3 and 4 bytes: not real zips, but the chain carries any bytes.
    const struct {
        std::string archive;
        std::string dat;
    } cases[] = {
        { "PK\x03", "UEsD" },
        { "PK\x03\x04", "UEsDBA==" },
        { "", "" },
    };
    for (const auto& c : cases) {
        folder.Put("a.zip", c.archive);
        // Starting at 99 shows that ZipToDat sets size to the dat length, 0 included for empty
        // input.
        unsigned long size = 99;
        ASSERT_EQ(TextOf(ZipToDat(folder("a.zip"), folder("a.dat"), size)), "");
        EXPECT_EQ(size, c.dat.size());
        EXPECT_EQ(folder.Get("a.dat"), c.dat);
        ASSERT_EQ(TextOf(DatToZip(folder("a.dat"), folder("b.zip"))), "");
        EXPECT_EQ(folder.Get("b.zip"), c.archive);
    }

    // The whole chain: file, zip, dat, and back, with line breaks in the dat ignored.
    folder.Put("line.wav", std::string("RIFF\0\0\0\0WAVE", 12) + std::string(5000, 'x'));
    ASSERT_EQ(TextOf(ZipSingleFile(folder("line.wav"), folder("line.zip"))), "");
    unsigned long size = 0;
    ASSERT_EQ(TextOf(ZipToDat(folder("line.zip"), folder("line.dat"), size)), "");
    std::string dat = folder.Get("line.dat");
    // The dat has four characters for each started group of three zip bytes, as in the cases
    // above: 3 bytes give 4, 4 give 8, 0 give 0.
    EXPECT_EQ(dat.size(), 4 * ((folder.Get("line.zip").size() + 2) / 3));
    // A CR LF pair in the middle must be skipped by DatToZip for the same zip, and so the same
    // wav, to come back.
    dat.insert(dat.size() / 2, "\r\n");
    folder.Put("received.dat", dat);
    ASSERT_EQ(TextOf(DatToZip(folder("received.dat"), folder("received.zip"))), "");
    std::filesystem::create_directory(folder.Native("in"));
    ASSERT_EQ(TextOf(Unzip(folder("received.zip"), folder("in"))), "");
    EXPECT_EQ(folder.Get("in/line.wav"), folder.Get("line.wav"));
}

TEST(Archives, RefusesEntriesThatWouldLandOutsideTheFolder)
{
    // A file of the system's temporary folder that no one else writes.
    const std::filesystem::path outside
        = std::filesystem::temp_directory_path() / ("cuemora-zip-slip-" + std::to_string(::getpid()) + ".txt");
    // The same absolute path with every slash turned into a backslash, so an absolute name is
    // tried in both separator styles.
    std::string outsideWithBackslashes = outside.string();
    std::replace(outsideWithBackslashes.begin(), outsideWithBackslashes.end(), '/', '\\');
    // Says where a written entry would have landed, so each row checks that place stayed empty;
    // drive-style names and a name that folds back to the target itself aim at no outside place,
    // so only the target's emptiness is checked for them.
    enum class Aim { BesideTheTarget, SystemTemporaryFolder, InsideTheTarget };
    const struct {
        std::string name;
        Aim aim;
    } hostile[] = {
        { "../escape.txt", Aim::BesideTheTarget },
        { "..\\escape.txt", Aim::BesideTheTarget },
        { "a/../../escape.txt", Aim::BesideTheTarget },
        { ".\\..\\escape.txt", Aim::BesideTheTarget },
        { outside.string(), Aim::SystemTemporaryFolder },
        { outsideWithBackslashes, Aim::SystemTemporaryFolder },
        { "C:\\escape.txt", Aim::InsideTheTarget },
        { "C:escape.txt", Aim::InsideTheTarget },
        { "a/..", Aim::InsideTheTarget },
    };
    for (const auto& row : hostile) {
        SCOPED_TRACE(row.name);
        // A fresh folder per row keeps a file written in one row from showing up in the next.
        TestFolder folder;
        std::filesystem::create_directory(folder.Native("target"));
        // A harmless entry comes first, so the empty target below shows that Unzip checks the bad
        // name before writing any entry.
        WriteArchive(folder.Native("evil.zip"), { { "first.txt", "harmless" }, { row.name, "payload" } });
        const std::string error = TextOf(Unzip(folder("evil.zip"), folder("target")));
        EXPECT_NE(error.find("outside the target folder"), std::string::npos) << error;
        // Nothing was written at all: not in the target, and not where the entry aims.
        EXPECT_TRUE(std::filesystem::is_empty(folder.Native("target")));
        switch (row.aim) {
        case Aim::BesideTheTarget:
            EXPECT_FALSE(std::filesystem::exists(folder.Native("escape.txt")));
            break;
        case Aim::SystemTemporaryFolder:
            EXPECT_FALSE(std::filesystem::exists(outside));
            break;
        case Aim::InsideTheTarget:
            break;
        }
    }

    // Names that stay inside are accepted, sub-folders made as needed.
    TestFolder folder;
    WriteArchive(folder.Native("fine.zip"),
        { { ".\\a.txt", "1" }, { "sub/b.txt", "2" }, { "sub\\c.txt", "3" }, { "./d..e.txt", "4" } });
    // Leading ./ and .\, both separators and a sub-folder are accepted, and .. inside a file name
    // is not taken as a parent step.
    ASSERT_EQ(TextOf(Unzip(folder("fine.zip"), folder(""))), "");
    EXPECT_EQ(folder.Get("a.txt"), "1");
    EXPECT_EQ(folder.Get("sub/b.txt"), "2");
    EXPECT_EQ(folder.Get("sub/c.txt"), "3");
    EXPECT_EQ(folder.Get("d..e.txt"), "4");
}

TEST(Archives, ReportsMissingAndBrokenArchives)
{
    TestFolder folder;
    // Each operation reports an error for missing input; the last one fails because the output
    // folder does not exist.
    EXPECT_NE(TextOf(ZipSingleFile(folder("missing"), folder("x.zip"))), "");
    EXPECT_NE(TextOf(Unzip(folder("missing.zip"), folder())), "");
    unsigned long size = 0;
    EXPECT_NE(TextOf(ZipToDat(folder("missing.zip"), folder("x.dat"), size)), "");
    folder.Put("garbage.zip", "this is not an archive at all, just text");
    // Text that is not a zip yields an error mentioning Not a zip archive.
    EXPECT_NE(TextOf(Unzip(folder("garbage.zip"), folder())).find("Not a zip archive"), std::string::npos);
    folder.Put("source", "x");
    EXPECT_NE(TextOf(ZipSingleFile(folder("source"), folder("no/such/folder/x.zip"))), "");
}

} // namespace
