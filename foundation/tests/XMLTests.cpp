/*
 * Tests the XML document and its XMLTag tree: the exact text the writer produces, that text read
 * back unchanged, escaping of anything a user can type, the layout of hand-written replies, the
 * error text for each kind of bad input, and the child operations on a tag. Each test builds a
 * document through the tag methods, turns it into text with ToText, and reads text with ReadText
 * into a fresh or reused document. Every error that ReadText returns goes through Message, which
 * frees it and turns it into a comparable string.
 */
#include "foundation/XML.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Orvex::String;
using Orvex::XML;
using Orvex::XMLTag;

namespace {

// Copies the String's wide characters into a std::wstring so gtest can compare and print them.
std::wstring W(const String& s) { return s.c_str(); }

// Takes ownership of the error, so the ErrorInfo that ReadText returns is freed here; a null
// pointer becomes "(no error)", so success is checked as a string and a failure prints its text.
std::wstring Message(Orvex::ErrorInfo* error)
{
    std::unique_ptr<Orvex::ErrorInfo> owned(error);
    return owned ? W(owned->Text()) : L"(no error)";
}

// A document shaped like a production file.
void BuildProduction(XML& document)
{
    XMLTag* root = document.GetRoot();
    root->AddAttr(L"Version", L"3");
    // ReadsBackWhatItWrites expects this value without its surrounding spaces after a write and a
    // read.
    root->NestTag(L"Name", L"  Le Malade imaginaire  ");
    // The four-argument NestTag also adds one attribute, so "Born" is this tag's attribute 0.
    root->NestTag(L"Writer", L"Moli\u00e8re", L"Born", L"1622");
    root->NestTag(L"Notes"); // Empty value, no children.
    XMLTag* characters = root->NestTag(L"Characters");
    // The comment is written as its own line at this tag's indent, and the reader drops it.
    characters->SetComment(L"In order of appearance");
    XMLTag* argan = characters->NestTag(L"Character", L"Argan");
    argan->AddAttr(L"Gender", L"M");
    argan->AddAttr(L"Lines", L"412");
    characters->NestTag(L"Character", L"Toinette", L"Gender", L"F");
    XMLTag* scenes = root->NestTag(L"Scenes");
    XMLTag* scene = scenes->NestTag(L"Scene");
    // A tag with both a value and children covers the layout where the value gets its own line
    // after the start tag.
    scene->SetValue(L"Act I");
    scene->NestTag(L"Line", L"\u00c0 vous, \u0141ukasz \u4e2d\u6587");
}

// Checks the layout: a declaration line, CR LF line ends, one tab for each level of depth,
// double-quoted attributes, and " />" for tags with no value and no children.
TEST(XML, WritesOneTagALineWithTabIndents)
{
    XML document(L"Document");
    XMLTag* root = document.GetRoot();
    root->AddAttr(L"Kind", L"A7");
    root->NestTag(L"Title", L"Night");
    root->NestTag(L"Empty");
    root->NestTag(L"Group")->NestTag(L"Entry", L"", L"Id", L"4");
    EXPECT_EQ(W(document.ToText()),
        L"<?xml version=\"1.0\"?>\r\n"
        L"<Document Kind=\"A7\">\r\n"
        L"\t<Title>Night</Title>\r\n"
        L"\t<Empty />\r\n"
        L"\t<Group>\r\n"
        L"\t\t<Entry Id=\"4\" />\r\n"
        L"\t</Group>\r\n"
        L"</Document>\r\n");

    // A root with nothing in it is a single self-closing line.
    EXPECT_EQ(W(XML(L"Name").ToText()), L"<?xml version=\"1.0\"?>\r\n<Name />\r\n");

    XML commented(L"Root");
    XMLTag* leaf = commented.GetRoot()->NestTag(L"Leaf", L"v");
    leaf->SetComment(L"note");
    // The CR LF inside the value is written as &#13;&#10;, so the value stays on one unindented
    // line after the start tag; the leaf's comment follows the leaf at the leaf's indent.
    commented.GetRoot()->SetValue(L"a\r\nb");
    EXPECT_EQ(W(commented.ToText()),
        L"<?xml version=\"1.0\"?>\r\n<Root>\r\na&#13;&#10;b\r\n\t<Leaf>v</Leaf>\r\n\t<!-- note -->\r\n</Root>\r\n");
}

TEST(XML, ReadsBackWhatItWrites)
{
    XML written(L"Production");
    BuildProduction(written);
    const String text = written.ToText();

    XML read;
    // ASSERT ends the test on a read failure, so the lookups below never dereference a missing
    // tag.
    ASSERT_EQ(Message(read.ReadText(text)), L"(no error)");
    // Everything but the comment, which the reader drops, is written again as it was.
    std::wstring withoutComment = W(text);
    const std::wstring comment = L"\t<!-- In order of appearance -->\r\n";
    ASSERT_NE(withoutComment.find(comment), std::wstring::npos);
    // Removes only the first match, which is the one comment line the document has.
    withoutComment.erase(withoutComment.find(comment), comment.size());
    EXPECT_EQ(W(read.ToText()), withoutComment);

    const XMLTag* root = read.GetRoot();
    EXPECT_EQ(W(root->GetName()), L"Production");
    EXPECT_EQ(W(root->FindNestedTag(L"Name")->GetValue()), L"Le Malade imaginaire");
    const XMLTag* writer = root->FindNestedTag(L"Writer");
    EXPECT_EQ(W(writer->GetValue()), L"Moli\u00e8re");
    // Attributes are looked up by position; "Born" is the only attribute, so it is index 0.
    EXPECT_EQ(W(writer->GetAttrValue(0)), L"1622");
    const XMLTag* characters = root->FindNestedTag(L"Characters");
    ASSERT_EQ(characters->GetNestedCount(), 2u);
    // Attribute order survives: Argan's Gender is index 0 and Lines is index 1.
    EXPECT_EQ(W(characters->GetNestedTag(0)->GetAttrName(1)), L"Lines");
    EXPECT_EQ(characters->GetComment(), L""); // Comments are not read back.
    const XMLTag* scene = root->FindNestedTag(L"Scenes")->GetNestedTag(0);
    EXPECT_EQ(W(scene->GetValue()), L"Act I");
    EXPECT_EQ(W(scene->GetNestedTag(0)->GetValue()), L"\u00c0 vous, \u0141ukasz \u4e2d\u6587");
}

// Each string is written as a value, as an attribute value, and as the value of a tag that has a
// child, and it must read back exactly.
TEST(XML, KeepsEverythingAUserCanTypeThroughAWriteAndARead)
{
    // Markup characters, both quote kinds, CR LF and a lone LF, text that looks like an end tag or
    // a comment, an entity typed literally, and characters outside Latin-1.
    const wchar_t* values[] = {
        L"a < b > c",
        L"Tom & Jerry",
        L"She said \"go\"",
        L"it's",
        L"tab\there",
        L"first line\r\nsecond line",
        L"only\nline feed",
        L"x</Value>y",
        L"<!-- not a comment -->",
        L"see !-- here",
        L"a/>b",
        L"2026/03/07",
        L"&amp; typed literally",
        L"caf\u00e9 \u4e2d\u6587 \U0001F3AD",
    };
    for (const wchar_t* value : values) {
        // A fresh document for each value, so one value's failure cannot affect the next; the <<
        // adds the value to the failure message.
        XML written(L"Root");
        written.GetRoot()->NestTag(L"Value", value, L"Attr", value);
        XMLTag* parent = written.GetRoot()->NestTag(L"Parent");
        parent->SetValue(value);
        // The child forces Parent's value onto its own line, which is the second written form
        // being checked.
        parent->NestTag(L"Child");

        XML read;
        ASSERT_EQ(Message(read.ReadText(written.ToText())), L"(no error)") << value;
        const XMLTag* leaf = read.GetRoot()->FindNestedTag(L"Value");
        ASSERT_NE(leaf, nullptr) << value;
        EXPECT_EQ(W(leaf->GetValue()), value);
        EXPECT_EQ(W(leaf->GetAttrValue(0)), value);
        EXPECT_EQ(W(read.GetRoot()->FindNestedTag(L"Parent")->GetValue()), value);
    }
}

// Covers text the writer never produces: leading blank lines, LF-only line ends, space indents,
// single-quoted attributes, a comment, and a "/" inside an attribute value.
TEST(XML, ReadsTheLayoutOfServerReplies)
{
    XML reply;
    ASSERT_EQ(Message(reply.ReadText(L"\r\n<?xml version=\"1.0\"?>\n\n<Reply>\n  <Status>Success</Status>\n"
                                     L"<Code>ABC123</Code>\n<List>\n  two  words \n</List>\n"
                                     L"<Title lang=\"en\" alt='x'>Night</Title>\n<!-- dropped -->\n"
                                     L"<Item path=\"a/b\" />\n</Reply>\n\n")),
        L"(no error)");
    const XMLTag* root = reply.GetRoot();
    EXPECT_EQ(W(root->FindNestedTag(L"Status")->GetValue()), L"Success");
    EXPECT_EQ(W(root->FindNestedTag(L"List")->GetValue()), L"  two  words "); // A value line is kept whole.
    const XMLTag* title = root->FindNestedTag(L"Title");
    EXPECT_EQ(W(title->GetAttrName(0)), L"lang");
    EXPECT_EQ(W(title->GetAttrValue(0)), L"en");
    EXPECT_EQ(W(title->GetAttrValue(1)), L"x");
    EXPECT_EQ(W(title->GetValue()), L"Night");
    EXPECT_EQ(W(root->FindNestedTag(L"Item")->GetAttrValue(0)), L"a/b");
    // Status, Code, List, Title and Item; the dropped comment does not count as a child.
    EXPECT_EQ(root->GetNestedCount(), 5u);
}

// Each bad text must produce exactly this error message.
TEST(XML, ReportsBadDocuments)
{
    // The declaration with single quotes is rejected as a version, although single quotes are
    // accepted around attributes.
    const struct {
        const wchar_t* text;
        const wchar_t* message;
    } cases[] = {
        { L"", L"Empty XML data" },
        { L"\r\n\r\n", L"Empty XML data" },
        { L"<?xml version=\"1.0\"?>\r\n\r\n", L"Empty XML data" },
        { L"<?xml version='1.0'?>\r\n<A />", L"Unrecognised XML version" },
        { L"<?xml version=\"1.0\"?>\r\nplain", L"Missing tag start in XML data" },
        { L"<?xml version=\"1.0\"?>\r\n</A>", L"Badly placed tag end in XML data" },
        { L"<?xml version=\"1.0\"?>\r\n<A", L"Badly formed XML data" },
        { L"<?xml version=\"1.0\"?>\r\n< A />", L"Badly formed XML tag name" },
        { L"<?xml version=\"1.0\"?>\r\n<A b=\"c />", L"Badly formed XML attribute value" },
        { L"<?xml version=\"1.0\"?>\r\n<A b= />", L"Badly formed XML attribute value" },
        { L"<?xml version=\"1.0\"?>\r\n<A>v</B>", L"Badly formed end tag in XML data" },
        { L"<?xml version=\"1.0\"?>\r\n<A>\r\n<B />", L"Badly formed XML data" },
        { L"<?xml version=\"1.0\"?>\r\n<A>\r\nvalue\r\nmore\r\n</A>", L"Missing end tag for XML data" },
        { L"<?xml version=\"1.0\"?>\r\n<A>\r\n<B />\r\nvalue\r\n</A>", L"Missing end tag for XML data" },
        { L"<?xml version=\"1.0\"?>\r\n<A>\r\nvalue\r\n<B />", L"Badly formed XML data" },
        { L"<?xml version=\"1.0\"?>\r\n<A>\r\nvalue", L"Badly formed XML data" },
    };
    for (const auto& c : cases) {
        XML document;
        EXPECT_EQ(Message(document.ReadText(c.text)), c.message) << c.text;
    }

    // Three hundred unclosed levels must stop on the depth limit before the end of the text is
    // reached.
    std::wstring deep = L"<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 300; ++i)
        deep += L"<A>\n";
    XML document;
    EXPECT_EQ(Message(document.ReadText(deep.c_str())), L"XML data nested too deeply");
}

// Reading drops the old name, value, attributes and children, and ignores text after the root's
// end tag.
TEST(XML, ReadingReplacesTheDocument)
{
    XML document(L"Old");
    document.GetRoot()->SetValue(L"old value");
    document.GetRoot()->AddAttr(L"a", L"1");
    document.GetRoot()->NestTag(L"Child");
    ASSERT_EQ(
        Message(document.ReadText(L"<?xml version=\"1.0\"?>\n<New>v</New>\nignored after the root")), L"(no error)");
    EXPECT_EQ(W(document.GetRoot()->GetName()), L"New");
    EXPECT_EQ(W(document.GetRoot()->GetValue()), L"v");
    EXPECT_EQ(document.GetRoot()->GetAttrCount(), 0u);
    EXPECT_EQ(document.GetRoot()->GetNestedCount(), 0u);
}

TEST(XMLTag, NestsMovesFindsAndRemovesChildren)
{
    XML document(L"Root");
    XMLTag* root = document.GetRoot();
    // Joins the children's names in order, so "ABC" means A, B, C at indexes 0, 1, 2.
    const auto names = [&] {
        std::wstring joined;
        for (unsigned long i = 0; i < root->GetNestedCount(); ++i)
            joined += W(root->GetNestedTag(i)->GetName());
        return joined;
    };
    root->NestTag(L"A");
    root->NestTag(L"B", L"b", L"k", L"1");
    root->NestTag(L"C", L"c", L"k", L"2")->AddAttr(L"m", L"3");
    EXPECT_EQ(names(), L"ABC");

    // The tag moves to just before the tag that was at the destination index: A from 0 lands
    // before C, giving BAC.
    root->MoveNestedTag(0, 2);
    EXPECT_EQ(names(), L"BAC");
    root->MoveNestedTag(0, 2); // Back to the start order.
    EXPECT_EQ(names(), L"ABC");
    // C from 2 lands before A, giving CAB.
    root->MoveNestedTag(2, 0);
    EXPECT_EQ(names(), L"CAB");
    // A destination past the end moves the tag to the end: C goes last, giving ABC.
    root->MoveNestedTag(0, 99);
    EXPECT_EQ(names(), L"ABC");

    // X is inserted before index 1 (AXBC); an index past the end appends, so Z goes last.
    root->NestTagBeforeIndex(L"X", 1);
    root->NestTagBeforeIndex(L"Z", 99);
    EXPECT_EQ(names(), L"AXBCZ");

    unsigned long index = 0;
    EXPECT_EQ(W(root->FindNestedTag(L"C", &index)->GetName()), L"C");
    // The index out-parameter receives the position in AXBCZ, where C is at 3.
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(root->FindNestedTag(L"Q", &index), nullptr);
    EXPECT_EQ(W(root->FindNestedTagOnValue(L"b")->GetName()), L"B");
    // Compares attribute 0 of each child: B's is "1" and C's is "2".
    EXPECT_EQ(W(root->FindNestedTagOnAttrValue(L"2", 0, &index)->GetName()), L"C");
    EXPECT_EQ(W(root->FindNestedTagOnAttrValue(L"3", 1)->GetName()), L"C"); // B has one attribute.
    // B's "1" is its attribute 0, not 1, so nothing matches.
    EXPECT_EQ(root->FindNestedTagOnAttrValue(L"1", 1), nullptr);
    EXPECT_EQ(root->GetNestedTag(99), nullptr);

    // Remove on a child takes it out of its parent's list.
    root->FindNestedTag(L"X")->Remove();
    EXPECT_EQ(names(), L"ABCZ");
    root->SetValue(L"kept");
    root->AddAttr(L"gone", L"1");
    // On the root, Remove clears the children and attributes, but the name and value stay.
    root->Remove();
    EXPECT_EQ(root->GetNestedCount(), 0u);
    EXPECT_EQ(root->GetAttrCount(), 0u);
    EXPECT_EQ(W(root->GetName()), L"Root");
    EXPECT_EQ(W(root->GetValue()), L"kept");
}

} // namespace
