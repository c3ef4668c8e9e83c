/*
 * Writes an XML document to disc and reads it back. It also loads a translation table of quoted or
 * bare key and value pairs, which NATIVE then looks up, falling back to the key when none is in
 * force.
 */
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

using namespace Orvex;
using Orvex::Testing::TestFolder;
using Orvex::Testing::TextOf;

namespace {

TEST(XMLFile, WritesAndReadsDocumentsOnDisc)
{
    TestFolder folder;
    XML written(L"Production");
    written.GetRoot()->NestTag(L"Name", L"Caf\u00e9 & <Bar>");
    written.GetRoot()->NestTag(L"Scenes")->NestTag(L"Scene", L"Act 1", L"Id", L"1/2");
    ASSERT_EQ(TextOf(written.Write(folder("Night_Production.xml"))), "");
    // The output has an XML declaration, CR LF line ends and one tab per nesting level. &, < and >
    // are escaped, and text is UTF-8.
    EXPECT_EQ(folder.Get("Night_Production.xml"),
        "<?xml version=\"1.0\"?>\r\n<Production>\r\n\t<Name>Caf\xC3\xA9 &amp; &lt;Bar&gt;</Name>\r\n"
        "\t<Scenes>\r\n\t\t<Scene Id=\"1/2\">Act 1</Scene>\r\n\t</Scenes>\r\n</Production>\r\n");

    XML read;
    ASSERT_EQ(TextOf(read.ReadFile(folder("Night_Production.xml"))), "");
    EXPECT_EQ(read.ToText(), written.ToText());

    EXPECT_EQ(
        TextOf(read.ReadFile(folder("missing.xml"))), "Couldn't open to read, file " + folder.Native("missing.xml"));
    // A failed read leaves the document with no nested tags.
    EXPECT_EQ(read.GetRoot()->GetNestedCount(), 0u);
}

TEST(NativeStrings, LoadsATranslationTable)
{
    TestFolder folder;
    folder.Put("French.txt",
        "\"Save changes\" \"Enregistrer\"\r\n"
        "\r\n"
        "Next Suivant\r\n"
        "Next Ignored\r\n"
        "Alone\r\n"
        "\"Three\" \"elements\" \"here\"\r\n"
        "\"Caf\xC3\xA9\" \"Caf\xC3\xA9 cr\xC3\xA8me\"\r\n");
    // Entries for blank lines, a repeated key, a lone word and a three-element line are tested
    // below. Together they leave five entries in the table.
    Map<String, String> table("nativeStrings");
    ReadNativeStrings(folder("French.txt"), table);
    EXPECT_EQ(NATIVE(L"Save changes"), L"Enregistrer");
    EXPECT_EQ(NATIVE(L"Next"), L"Suivant"); // The first value stays.
    EXPECT_EQ(NATIVE(L"Alone"), L"Alone");
    EXPECT_EQ(NATIVE(L"Three"), L"Three");
    EXPECT_EQ(NATIVE(L"Caf\u00e9"), L"Caf\u00e9 cr\u00e8me");
    EXPECT_EQ(NATIVE(L"Untranslated"), L"Untranslated");
    EXPECT_EQ(table.Count(), 5u);

    Map<String, String> other("other");
    ReadNativeStrings(folder("missing.txt"), other); // Logged; the table in force stays.
    EXPECT_EQ(NATIVE(L"Next"), L"Suivant");
    // With no table in force, NATIVE returns its argument.
    SetNativeStrings(nullptr);
    EXPECT_EQ(NATIVE(L"Next"), L"Next");
}

} // namespace
