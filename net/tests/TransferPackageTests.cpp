/*
 * Tests the transfer package. BuildTransferPackage writes XML text and named data entries into one
 * flat binary file, and SplitTransferPackage turns that file into a stem-named .xml plus one .wav
 * per entry. PackTransferFiles and UnpackTransferDat wrap the package in a zip and a .dat for the
 * trip between machines. The helpers at the top spell out the byte layout by hand, so the layout
 * tests can compare exact bytes, and the sample entries are shared by the round-trip and chain
 * tests. The hostile tests feed damaged or unsafe input and check both the exact error text and
 * that the folders are left as they were.
 */
#include "net/TransferPackage.h"
#include "storage/Archives.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace Orvex;
using Orvex::Testing::TestFolder;
using Orvex::Testing::TextOf;

namespace {

// A little-endian 32-bit length as the package stores it.
std::string Length(std::uint32_t length)
{
    std::string bytes;
    // Lowest byte first: Length(0x10203) gives the bytes 03 02 01 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    return bytes;
}

// The bytes with their true length in front.
std::string Field(const std::string& bytes) { return Length(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// The bytes with their terminating zero byte.
std::string Zero(const std::string& bytes) { return bytes + std::string(1, '\0'); }

// The smallest valid XML part: 05 00 00 00, then "<a/>" and its zero byte. Most hostile cases put
// it in front of the part they damage.
const std::string kSmallXml = Field(Zero("<a/>"));

std::vector<unsigned char> Bytes(const std::string& text) { return { text.begin(), text.end() }; }

std::string Text(const std::vector<unsigned char>& bytes) { return { bytes.begin(), bytes.end() }; }

std::vector<unsigned char> RandomData(std::size_t size, unsigned seed)
{
    // A fixed seed gives the same data on every run, so failures repeat, and different seeds keep
    // the entries' data apart.
    std::mt19937 random(seed);
    std::vector<unsigned char> data(size);
    for (unsigned char& byte : data)
        byte = static_cast<unsigned char>(random());
    return data;
}

// Entries whose names need care on the way to a file name: spaces, non-ASCII letters, a
// dot inside, and one entry with no data at all.
std::vector<TransferEntry> SampleEntries()
{
    // The empty entry must still come out as a file of zero bytes, which ExpectSampleFiles
    // compares against its empty data.
    return {
        { L"take 1", RandomData(5000, 1) },
        { String(L"Zo\u00eb 1"), RandomData(1234, 2) },
        { L"Scene 2.14", Bytes("RIFF....WAVE") },
        { L"empty", {} },
    };
}

// Holds the same non-ASCII letter as the second entry, as UTF-8 bytes. The tests pass it through
// FromUTF8 to build and expect these same bytes back in Hamlet.xml.
const std::string kSampleXml = "<Recording Character=\"Zo\xc3\xab\" Lines=\"4\"/>";

// The file names the sample entries split into under the stem "Hamlet", sorted as
// RawNames sorts them.
std::vector<std::string> SampleSplitNames()
{
    // Plain byte order: '.' sorts before '_', so the XML comes first, and capitals sort before
    // small letters, so the Scene and Zo names come before empty and take.
    return { "Hamlet.xml", "Hamlet_Scene 2.14.wav", "Hamlet_Zo\xc3\xab 1.wav", "Hamlet_empty.wav",
        "Hamlet_take 1.wav" };
}

void ExpectSampleFiles(const TestFolder& folder, const std::string& subfolder)
{
    // The split XML file holds the text without the zero byte that the package stores after it.
    EXPECT_EQ(folder.Get(subfolder + "Hamlet.xml"), kSampleXml);
    for (const TransferEntry& entry : SampleEntries()) {
        // Each entry becomes the stem, an underscore, the name in UTF-8, then .wav. The dot inside
        // "Scene 2.14" stays part of the name.
        const std::string name = subfolder + "Hamlet_" + ToUTF8(entry.name) + ".wav";
        EXPECT_EQ(folder.Get(name), Text(entry.data)) << name;
    }
}

// The names in a subfolder, sorted.
std::vector<std::string> NamesIn(const TestFolder& folder, const std::string& subfolder)
{
    std::vector<std::string> names;
    // Lists only the subfolder's own items, without recursing, so each test sees exactly what a
    // step leaves beside its inputs.
    for (const auto& item : std::filesystem::directory_iterator(folder.Native(subfolder)))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the names by value so the caller's list is unchanged, and sorts again so the result
// compares with NamesIn and RawNames.
std::vector<std::string> With(std::vector<std::string> names, const std::vector<std::string>& more)
{
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TransferPackageLayout, SmallPackageHasExactBytes)
{
    TestFolder folder;
    // TextOf gives an empty text on success, so every call the tests expect to succeed is compared
    // against "".
    ASSERT_EQ(TextOf(BuildTransferPackage(folder("transfer.tmp"), L"<a/>", { { L"x", { 1, 2, 3 } } })), "");
    const std::vector<unsigned char> expected = {
        5, 0, 0, 0, // XML length, its zero byte included
        '<', 'a', '/', '>', 0, // XML
        1, 0, 0, 0, // entry count
        2, 0, 0, 0, // name length, its zero byte included
        'x', 0, // name
        3, 0, 0, 0, // data length
        1, 2, 3, // data
    };
    EXPECT_EQ(Bytes(folder.Get("transfer.tmp")), expected);
}

TEST(TransferPackageLayout, LengthsAreLittleEndianAndUTF8)
{
    TestFolder folder;
    // 0x10203 bytes of data make the data length 03 02 01 00 on disk: three distinct bytes, so any
    // reversed order shows at once.
    const std::vector<unsigned char> data = RandomData(0x10203, 7);
    ASSERT_EQ(
        TextOf(BuildTransferPackage(folder("transfer.tmp"), String(L"<\u00e9/>"), { { L"Zo\u00eb", data } })), "");
    EXPECT_EQ(folder.Get("transfer.tmp"),
        Field(Zero("<\xc3\xa9/>")) + Length(1) + Field(Zero("Zo\xc3\xab")) + Field(Text(data)));
}

TEST(TransferPackageRoundTrip, SplitsEveryEntryIntoItsOwnFile)
{
    TestFolder folder;
    ASSERT_EQ(TextOf(BuildTransferPackage(folder("transfer.tmp"), FromUTF8(kSampleXml), SampleEntries())), "");
    ASSERT_EQ(TextOf(SplitTransferPackage(folder("transfer.tmp"), folder(), L"Hamlet")), "");
    // The package itself stays in place, and the split adds exactly one .xml and one file per
    // entry beside it.
    EXPECT_EQ(folder.RawNames(), With(SampleSplitNames(), { "transfer.tmp" }));
    ExpectSampleFiles(folder, "");
}

TEST(TransferPackageRoundTrip, EntriesFromFilesGiveTheSameBytes)
{
    TestFolder folder;
    std::vector<TransferEntryFile> files;
    for (const TransferEntry& entry : SampleEntries()) {
        // Each source file gets a numbered name unlike its entry name, so the package can take its
        // entry names only from the TransferEntryFile records.
        const std::string path = "source " + std::to_string(files.size()) + ".wav";
        folder.Put(path, Text(entry.data));
        files.push_back({ entry.name, folder(path) });
    }
    ASSERT_EQ(TextOf(BuildTransferPackage(folder("from memory.tmp"), FromUTF8(kSampleXml), SampleEntries())), "");
    ASSERT_EQ(TextOf(BuildTransferPackage(folder("from files.tmp"), FromUTF8(kSampleXml), files)), "");
    // Reading the data from files must give the package byte for byte as building from memory
    // does.
    EXPECT_EQ(folder.Get("from files.tmp"), folder.Get("from memory.tmp"));

    files.push_back({ L"missing", folder("no such file.wav") });
    EXPECT_NE(TextOf(BuildTransferPackage(folder("incomplete.tmp"), L"<a/>", files)), "");
    // A failed build leaves no partly written package behind.
    EXPECT_FALSE(std::filesystem::exists(folder.Native("incomplete.tmp")));
}

TEST(TransferPackageRoundTrip, PackageWithoutEntriesSplitsIntoTheXmlAlone)
{
    TestFolder folder;
    ASSERT_EQ(TextOf(BuildTransferPackage(folder("transfer.tmp"), L"<Mix/>", std::vector<TransferEntry> {})), "");
    // A zero entry count still takes its four bytes after the XML.
    EXPECT_EQ(folder.Get("transfer.tmp"), Field(Zero("<Mix/>")) + Length(0));
    ASSERT_EQ(TextOf(SplitTransferPackage(folder("transfer.tmp"), folder(), L"Final")), "");
    // With no entries, the split writes only the XML file.
    EXPECT_EQ(folder.RawNames(), (std::vector<std::string> { "Final.xml", "transfer.tmp" }));
    EXPECT_EQ(folder.Get("Final.xml"), "<Mix/>");
}

TEST(TransferPackageChain, PackedDatUnpacksIntoTheSameFiles)
{
    TestFolder folder;
    std::filesystem::create_directory(folder.Native("sender"));
    std::filesystem::create_directory(folder.Native("receiver"));
    unsigned long datSize = 0;
    // datSize is an output, filled with the size of the .dat written.
    ASSERT_EQ(TextOf(PackTransferFiles(folder("sender"), FromUTF8(kSampleXml), SampleEntries(), datSize)), "");
    // Packing leaves all three stages in the sender folder: the package, its zip and the .dat made
    // from the zip.
    EXPECT_EQ(NamesIn(folder, "sender"), (std::vector<std::string> { "transfer.dat", "transfer.tmp", "transfer.zip" }));
    EXPECT_EQ(datSize, std::filesystem::file_size(folder.Native("sender/transfer.dat")));

    // The download writes the received text under the stem the upload named.
    ASSERT_TRUE(CopyFile(folder("sender/transfer.dat"), folder("receiver/Hamlet.dat"), 1));
    ASSERT_EQ(TextOf(UnpackTransferDat(folder("receiver"), L"Hamlet")), "");
    ExpectSampleFiles(folder, "receiver/");
    // Unpacking retraces the stages. The .dat becomes Hamlet.zip, the zip gives back the package
    // under the name it was zipped with, and the package splits into the stem-named files.
    EXPECT_EQ(folder.Get("receiver/transfer.tmp"), folder.Get("sender/transfer.tmp"));
    EXPECT_EQ(folder.Get("receiver/Hamlet.zip"), folder.Get("sender/transfer.zip"));
    EXPECT_EQ(NamesIn(folder, "receiver"), With(SampleSplitNames(), { "Hamlet.dat", "Hamlet.zip", "transfer.tmp" }));
}

TEST(TransferPackageNames, SafeNamesAreFileNameParts)
{
    // Safe names may hold spaces, non-ASCII letters and single inner dots. Refused names are
    // empty, start with a dot, hold a separator of either kind or a double dot anywhere, or hold
    // control characters, DEL and C1 codes included.
    const std::vector<std::pair<String, bool>> cases = {
        { L"x", true },
        { L"take 1", true },
        { String(L"Zo\u00eb 1"), true },
        { String(L"\u65e5\u672c"), true },
        { L"Scene 2.14", true },
        { L"", false },
        { L".", false },
        { L"..", false },
        { L".hidden", false },
        { L"../evil", false },
        { L"a/b", false },
        { L"/abs", false },
        { L"a\\b", false },
        { L"a..b", false },
        { L"tab\there", false },
        { L"line\nbreak", false },
        { L"del\x7f", false },
        { String(L"c1\x85"), false },
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(IsSafeTransferName(name), safe) << ToUTF8(name);
}

TEST(TransferPackageNames, BuildRefusesWhatTheReceiverWouldRefuse)
{
    struct Case {
        std::vector<TransferEntry> entries;
        std::string error;
    };
    // The build applies the split's name rules, so a package the receiver would refuse is never
    // written. A bad name is caught even after a good entry, and a repeated name is refused.
    const std::vector<Case> cases = {
        { { { L"../evil", { 1 } } }, "Unsafe entry name in transfer package: ../evil" },
        { { { L"", { 1 } } }, "Unsafe entry name in transfer package: " },
        { { { L"ok", { 1 } }, { L"a\\b", { 2 } } }, "Unsafe entry name in transfer package: a\\b" },
        { { { L"x", { 1 } }, { L"x", { 2 } } }, "Duplicate entry name in transfer package: x" },
    };
    for (const Case& c : cases) {
        TestFolder folder;
        EXPECT_EQ(TextOf(BuildTransferPackage(folder("transfer.tmp"), L"<a/>", c.entries)), c.error);
        // A refusal leaves nothing behind, not even a partial transfer.tmp.
        EXPECT_TRUE(folder.RawNames().empty()) << c.error;
    }
}

TEST(TransferPackageHostile, DamagedOrUnsafePackagesWriteNothing)
{
    struct Case {
        const char* what;
        std::string package;
        std::string error;
    };
    // Errors about the layout start with this prefix and end with what was wrong.
    const std::string kDamaged = "Damaged transfer package: ";
    // Errors about names quote the name as decoded. A control or zero byte shows as '?', an
    // invalid UTF-8 byte is dropped, and a 300-byte name is cut to 80 letters plus "...".
    const std::string kUnsafe = "Unsafe entry name in transfer package: ";
    // A complete entry named "ok" with three data bytes. It shows that checks keep running past
    // the first entry, and it supplies the repeated name.
    const std::string goodEntry = Field(Zero("ok")) + Field("abc");
    // Each case breaks one field after an otherwise valid start. Of note: a count of 1000000000
    // with one entry is refused as more than the package holds, and a package cut two bytes into a
    // four-byte data length is reported as data longer than the package.
    const std::vector<Case> cases = {
        { "climbing name", kSmallXml + Length(1) + Field(Zero("../evil")) + Field("abc"), kUnsafe + "../evil" },
        { "absolute name", kSmallXml + Length(1) + Field(Zero("/abs")) + Field("abc"), kUnsafe + "/abs" },
        { "backslash name", kSmallXml + Length(1) + Field(Zero("a\\b")) + Field("abc"), kUnsafe + "a\\b" },
        { "hidden name", kSmallXml + Length(1) + Field(Zero(".hidden")) + Field("abc"), kUnsafe + ".hidden" },
        { "empty name", kSmallXml + Length(1) + Field(Zero("")) + Field("abc"), kUnsafe },
        { "control character", kSmallXml + Length(1) + Field(Zero("a\x01z")) + Field("abc"), kUnsafe + "a?z" },
        { "zero inside name", kSmallXml + Length(1) + Field(Zero(std::string("a\0z", 3))) + Field("abc"),
            kUnsafe + "a?z" },
        { "invalid UTF-8 name", kSmallXml + Length(1) + Field(Zero("ab\xff")) + Field("abc"), kUnsafe + "ab" },
        { "unsafe name after a good entry", kSmallXml + Length(2) + goodEntry + Field(Zero("../evil")) + Field("abc"),
            kUnsafe + "../evil" },
        { "duplicate names", kSmallXml + Length(2) + goodEntry + goodEntry,
            "Duplicate entry name in transfer package: ok" },
        { "name too long for a file", kSmallXml + Length(1) + Field(Zero(std::string(300, 'a'))) + Field("abc"),
            "Entry name too long in transfer package: " + std::string(80, 'a') + "..." },
        { "name without zero byte", kSmallXml + Length(1) + Field("x") + Field("abc"),
            kDamaged + "an entry name does not end with its zero byte" },
        { "empty file", "", kDamaged + "no XML length" },
        { "XML longer than the file", Length(1000) + Zero("<a/>") + Length(0),
            kDamaged + "the XML is longer than the package" },
        { "XML without zero byte", Field("<a/>") + Length(0),
            kDamaged + "the XML does not end with its only zero byte" },
        { "no entry count", kSmallXml, kDamaged + "no entry count" },
        { "a billion entries", kSmallXml + Length(1000000000) + goodEntry,
            kDamaged + "more entries counted than the package holds" },
        { "name length past the end", kSmallXml + Length(1) + Length(0xFFFFFFFF) + "xxxxxxxx",
            kDamaged + "an entry name is longer than the package" },
        { "data length past the end", kSmallXml + Length(1) + Field(Zero("x")) + Length(100) + "abc",
            kDamaged + "an entry's data is longer than the package" },
        { "cut inside a length", kSmallXml + Length(2) + goodEntry + Field(Zero("x")) + std::string("\x03\x00", 2),
            kDamaged + "an entry's data is longer than the package" },
        { "bytes after the last entry", kSmallXml + Length(1) + goodEntry + "junk",
            kDamaged + "bytes after the last entry" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        std::filesystem::create_directory(folder.Native("inbox"));
        folder.Put("inbox/transfer.tmp", c.package);
        EXPECT_EQ(TextOf(SplitTransferPackage(folder("inbox/transfer.tmp"), folder("inbox"), L"Hamlet")), c.error);
        // On any error nothing remains beyond the package, neither in the inbox nor beside it.
        EXPECT_EQ(folder.RawNames(), std::vector<std::string> { "inbox" });
        EXPECT_EQ(NamesIn(folder, "inbox"), std::vector<std::string> { "transfer.tmp" });
    }
}

TEST(TransferPackageHostile, UnsafeStemsAreRefused)
{
    // A valid one-entry package, so only the stem can cause a refusal.
    const std::string package = kSmallXml + Length(1) + Field(Zero("x")) + Field("abc");
    for (const wchar_t* stem : { L"", L"..", L"../Hamlet", L"a/b", L"a\\b", L".Hamlet" }) {
        TestFolder folder;
        folder.Put("transfer.tmp", package);
        const std::vector<std::string> before = folder.RawNames();
        // rfind with position 0 returns 0 only when the error starts with the prefix, whatever
        // detail follows.
        EXPECT_EQ(TextOf(SplitTransferPackage(folder("transfer.tmp"), folder(), stem))
                      .rfind("Unsafe transfer package stem:", 0),
            0u)
            << ToUTF8(stem);
        // No .dat exists under any of these stems, so getting the stem error shows the stem is
        // refused before the .dat is looked for.
        EXPECT_EQ(TextOf(UnpackTransferDat(folder(), stem)).rfind("Unsafe transfer package stem:", 0), 0u)
            << ToUTF8(stem);
        EXPECT_EQ(folder.RawNames(), before) << ToUTF8(stem);
    }
}

TEST(TransferPackageHostile, ReceivedArchivesMustHoldTheLonePackage)
{
    struct Case {
        const char* what;
        std::string fileName; // the file zipped, whose name the archive keeps
        std::string content;
        std::string error;
    };
    // The archive must hold one file named transfer.tmp alone. The package inside it then meets
    // the same checks as SplitTransferPackage and gives the same errors.
    const std::vector<Case> cases = {
        { "another file", "_Production.xml", "<Production/>",
            "Transfer archive does not hold the transfer package alone" },
        { "an unsafe package", "transfer.tmp", kSmallXml + Length(1) + Field(Zero("../evil")) + Field("abc"),
            "Unsafe entry name in transfer package: ../evil" },
        { "a damaged package", "transfer.tmp", kSmallXml + Length(3), "Damaged transfer package: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        std::filesystem::create_directory(folder.Native("work"));
        std::filesystem::create_directory(folder.Native("receiver"));
        folder.Put("work/" + c.fileName, c.content);
        unsigned long size = 0;
        ASSERT_EQ(TextOf(ZipSingleFile(folder("work/" + c.fileName), folder("work/sent.zip"))), "");
        // The .dat goes straight into the receiver under the stem.
        ASSERT_EQ(TextOf(ZipToDat(folder("work/sent.zip"), folder("receiver/Hamlet.dat"), size)), "");

        EXPECT_EQ(TextOf(UnpackTransferDat(folder("receiver"), L"Hamlet")).rfind(c.error, 0), 0u);
        // On any refusal the receiver keeps only the received .dat; the zip and package unpacked
        // from it are gone too.
        EXPECT_EQ(NamesIn(folder, "receiver"), std::vector<std::string> { "Hamlet.dat" });
    }
}

TEST(TransferPackageHostile, TextThatIsNoArchiveIsRefused)
{
    TestFolder folder;
    folder.Put("Hamlet.dat", "bm90IGEgemlwIGFyY2hpdmU="); // "not a zip archive"
    // Any error will do here; the test checks that the folder is left unchanged.
    EXPECT_NE(TextOf(UnpackTransferDat(folder(), L"Hamlet")), "");
    EXPECT_EQ(folder.RawNames(), std::vector<std::string> { "Hamlet.dat" });
}

} // namespace
