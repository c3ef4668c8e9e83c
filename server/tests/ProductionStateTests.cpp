/*
 * Tests ProductionState by applying commits, reading back the reply document, its stored text and
 * its queries. A commit is an ordered list of field name and value pairs. ApplyCommit returns
 * nullopt when it accepts the commit, or a refusal text when it rejects it. A refused commit must
 * leave ToStoredText exactly as it was. Render and DocumentOf turn the ReplyElement tree that
 * WriteDocument fills into indented text, so a whole document compares as one string. Describe
 * quotes every value so that two states compare as a whole. Most tests start from
 * AfterFirstCommit, which applies kFirstCommit to a fresh state.
 */
#include "server/production/ProductionState.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>

namespace CuemoraServer {
namespace {

    using Fields = std::vector<std::pair<std::string, std::string>>;

    // One line per element: indentation, name, attributes in order, then ":" and the value.
    void Render(const ReplyElement& element, int depth, std::string& out)
    {
        // Each level of depth adds two spaces, so depth 2 gives four spaces before the name,
        // matching the nesting of the expected documents.
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + element.Name();
        for (const auto& [name, value] : element.Attributes())
            out += " " + name + "=" + value;
        out += ":";
        // An empty value leaves the line ending at ":", as in "Book:" and "Personnel:". Without
        // this check every such line would end with a stray space.
        if (!element.Value().empty())
            out += " " + element.Value();
        out += "\n";
        // Depth first: each child's lines follow its parent's line and come before the next
        // sibling, one level deeper.
        for (const ReplyElement& child : element.Children())
            Render(child, depth + 1, out);
    }

    // A null onlyMember asks for the whole personnel. The code is passed on as given, so an empty
    // one lets a test check that no ProductionCode line appears.
    std::string DocumentOf(const ProductionState& state, std::string_view code, const std::string* onlyMember = nullptr)
    {
        // The root carries an empty value and renders as "Production:" at depth zero, so
        // everything WriteDocument adds sits one level below it.
        ReplyElement production("Production", "");
        state.WriteDocument(production, code, onlyMember);
        std::string out;
        Render(production, 0, out);
        return out;
    }

    // Every value of the state, quoted, so two states can be compared whole.
    std::string Describe(const ProductionState& state)
    {
        // std::quoted wraps each string in quotes and escapes inner quotes and backslashes, so
        // neighbouring values cannot run together: "ab","c" and "a","bc" describe differently.
        std::ostringstream out;
        out << std::quoted(state.OriginalName()) << std::quoted(state.Name()) << std::quoted(state.Writer())
            << std::quoted(state.Book()) << "\nCharacters";
        for (const std::string& character : state.Characters())
            out << ' ' << std::quoted(character);
        for (const ProductionMember& member : state.Personnel()) {
            // The five crew flags, and each role's principal and understudy flags, are streamed as
            // 0 or 1 with no separator between them. Their fixed order keeps the text unambiguous.
            out << "\nMember " << std::quoted(member.name) << ' ' << std::quoted(member.email) << ' '
                << member.stageManager << member.assistantStageManager << member.lights << member.sound << member.props;
            for (const ActingRole& role : member.acting)
                out << ' ' << std::quoted(role.character) << role.principal << role.understudy;
        }
        out << "\nScenes";
        for (const std::string& scene : state.Scenes())
            out << ' ' << std::quoted(scene);
        return out.str();
    }

    // The informational fields come first and must change nothing; lists arrive unsorted
    // and with white space around items.
    const Fields kFirstCommit = {
        { "Rg", "1" },
        { "DeviceID", "device-7" },
        { "OriginalName", "Ignored" },
        { "ProductionCode", "IGNORED" },
        { "PreviousName", "Ignored" },
        { "Name", "Hamlet & Co" },
        { "Writer", "Shakespeare, W." },
        { "Book", "" },
        { "AddedCharacters", "Ophelia, Hamlet ,Ångström,Zed,claudius,Hamlet" },
        { "UpdatedPersonnel", "Zoë,ZOE@Example.COM] Bob , bob@x.org]Al,al@x.org]Cy,cy@x.org]" },
        { "UpdatedCrewRoles", "Bob,yes,no,no,yes,no]Cy,no,yes,yes,no,yes" },
        { "UpdatedActingRoles", "Zoë,Zed,p]Zoë,Hamlet,u]Zoë,Ophelia,a]Zoë,Ghost,p]Cy,claudius,u]Cy,Hamlet,p" },
        { "UpdatedScenes", " Act 1 ,Prologue,Act 2" },
    };

    // Both constructor arguments are "Hamlet". The expected document still shows OriginalName
    // Hamlet although kFirstCommit sends OriginalName "Ignored", so that field does not override
    // it. EXPECT_EQ is used instead of ASSERT_EQ because gtest's fatal assertions only work in
    // functions that return void.
    ProductionState AfterFirstCommit()
    {
        ProductionState state("Hamlet", "Hamlet");
        EXPECT_EQ(state.ApplyCommit(kFirstCommit), std::nullopt);
        return state;
    }

    TEST(ProductionStateTest, FirstCommitWritesTheWholeProductionSorted)
    {
        const ProductionState state = AfterFirstCommit();

        // Names sort by code unit: upper-case ASCII, then lower-case, then the rest. A
        // member's characters follow the production's character list; "Ghost" is not a
        // character, so it is not written.
        EXPECT_EQ(DocumentOf(state, "P7KQ2"), R"(Production:
  Name: Hamlet & Co
  OriginalName: Hamlet
  Writer: Shakespeare, W.
  Book:
  ProductionCode: P7KQ2
  Characters:
    Character: Hamlet
    Character: Ophelia
    Character: Zed
    Character: claudius
    Character: Ångström
  Personnel:
    Person Name=Al Email=al@x.org:
      SM: no
      ASM: no
      Sound: no
      Lights: no
      Props: no
    Person Name=Bob Email=bob@x.org:
      SM: yes
      ASM: no
      Sound: yes
      Lights: no
      Props: no
    Person Name=Cy Email=cy@x.org:
      SM: no
      ASM: yes
      Sound: no
      Lights: yes
      Props: yes
      Characters:
        Character Principal=yes Understudy=no: Hamlet
        Character Principal=no Understudy=yes: claudius
    Person Name=Zoë Email=zoe@example.com:
      SM: no
      ASM: no
      Sound: no
      Lights: no
      Props: no
      Characters:
        Character Principal=no Understudy=yes: Hamlet
        Character Principal=no Understudy=no: Ophelia
        Character Principal=yes Understudy=no: Zed
  Scenes:
    Scene: Act 1
    Scene: Prologue
    Scene: Act 2
)");
        // Without a code there is no "ProductionCode"; the stored assignments keep their
        // own name order, "Ghost" included.
        EXPECT_EQ(DocumentOf(state, "").find("ProductionCode"), std::string::npos);
        // The assertion stops the test before the loop below could dereference a null pointer.
        ASSERT_NE(state.FindMember("Zoë"), nullptr);
        std::vector<std::string> zoeCharacters;
        // The commit named Zoë's characters in the order Zed, Hamlet, Ophelia, Ghost. The stored
        // order is Ghost, Hamlet, Ophelia, Zed, sorted by name, and it keeps Ghost even though the
        // document leaves it out.
        for (const ActingRole& role : state.FindMember("Zoë")->acting)
            zoeCharacters.push_back(role.character);
        EXPECT_EQ(zoeCharacters, (std::vector<std::string> { "Ghost", "Hamlet", "Ophelia", "Zed" }));
    }

    TEST(ProductionStateTest, LaterCommitAppliesRemovals)
    {
        ProductionState state = AfterFirstCommit();
        // Removing Nobody, who was never a character, is accepted as well. An empty UpdatedScenes
        // value clears the scene list rather than being ignored.
        ASSERT_EQ(state.ApplyCommit({
                      { "Name", "Hamlet II" },
                      // Removing a character drops its cast, so adding it again brings none back.
                      { "RemovedCharacters", "Ophelia, Nobody" },
                      { "AddedCharacters", "Ophelia" },
                      { "RemovedPersonnel", "Al" },
                      // Al was removed above: naming him again is not a refusal.
                      { "RemovedCrewNames", "Bob,Al" },
                      { "AllActingRevoked", "Cy, Al" },
                      { "RemovedActingRoles", "Zoë,Zed,]Zoë,Ghost," },
                      { "UpdatedScenes", "" },
                  }),
            std::nullopt);

        // Bob's flags are all cleared by RemovedCrewNames, and Cy keeps his crew flags but loses
        // every role. Zoë loses Zed and Ghost directly and Ophelia through the removal of that
        // character, so only Hamlet is left. Al is gone entirely.
        EXPECT_EQ(DocumentOf(state, ""), R"(Production:
  Name: Hamlet II
  OriginalName: Hamlet
  Writer: Shakespeare, W.
  Book:
  Characters:
    Character: Hamlet
    Character: Ophelia
    Character: Zed
    Character: claudius
    Character: Ångström
  Personnel:
    Person Name=Bob Email=bob@x.org:
      SM: no
      ASM: no
      Sound: no
      Lights: no
      Props: no
    Person Name=Cy Email=cy@x.org:
      SM: no
      ASM: yes
      Sound: no
      Lights: yes
      Props: yes
    Person Name=Zoë Email=zoe@example.com:
      SM: no
      ASM: no
      Sound: no
      Lights: no
      Props: no
      Characters:
        Character Principal=no Understudy=yes: Hamlet
  Scenes:
)");
        // Revoking all acting clears even Cy's principal role for Hamlet. Zoë's four stored
        // assignments drop to one.
        EXPECT_TRUE(state.FindMember("Cy")->acting.empty());
        EXPECT_EQ(state.FindMember("Zoë")->acting.size(), 1u);
        // A removed member can no longer be looked up, so FindMember returns null.
        EXPECT_EQ(state.FindMember("Al"), nullptr);
    }

    TEST(ProductionStateTest, OnlyMemberWritesThatMemberAlone)
    {
        const ProductionState state = AfterFirstCommit();
        const std::string whole = DocumentOf(state, "P7KQ2");
        // These two offsets split the whole document into the part before the personnel block, the
        // block itself and the rest from Scenes onwards.
        const std::size_t personnelAt = whole.find("  Personnel:\n");
        const std::size_t scenesAt = whole.find("  Scenes:\n");
        ASSERT_NE(personnelAt, std::string::npos);
        ASSERT_NE(scenesAt, std::string::npos);

        struct Case {
            std::string member;
            std::string firstLine; // Empty when no one is written.
            std::string nextMember; // The line after the member's lines in the whole document.
        };
        // "cy" differs from "Cy" only in case. It writes no one, just like "Nobody", which shows
        // that member lookup here is case-sensitive. The Personnel header is still written, with
        // nothing under it.
        const Case cases[] = {
            { "Cy", "    Person Name=Cy Email=cy@x.org:\n", "    Person Name=Zoë" },
            { "Zoë", "    Person Name=Zoë Email=zoe@example.com:\n", "  Scenes:" },
            { "Nobody", "", "" },
            { "cy", "", "" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.member);
            const std::string only = DocumentOf(state, "P7KQ2", &c.member);
            std::string personnel = "  Personnel:\n";
            // With no member to write, the expected block is the bare header line.
            if (!c.firstLine.empty()) {
                const std::size_t from = whole.find(c.firstLine);
                ASSERT_NE(from, std::string::npos);
                // The member's lines run from its own Person line up to the line named in
                // nextMember. For Cy that stops at "    Person Name=Zoë". The search starts one
                // past from so it cannot stop at the member's own line.
                personnel += whole.substr(from, whole.find(c.nextMember, from + 1) - from);
            }
            // Everything but "Personnel" is as in the whole document.
            EXPECT_EQ(only, whole.substr(0, personnelAt) + personnel + whole.substr(scenesAt));
        }
    }

    TEST(ProductionStateTest, RefusedCommitLeavesStateUnchanged)
    {
        struct Case {
            const char* what;
            std::string field;
            std::string value;
        };
        // Each value breaks one rule the tests rely on. "bob" is not a member because names
        // compare by case. A removed-role item holds a name, a character and an empty third part,
        // so "Cy,Hamlet,p," has one part too many. The 1001-byte names are one past the bound that
        // LimitsAcceptTheBoundAndRefuseOneMore accepts.
        const Case cases[] = {
            { "crew of a stranger", "UpdatedCrewRoles", "Bob,no,no,no,no,no]Dan,yes,no,no,no,no" },
            { "acting of a stranger", "UpdatedActingRoles", "Dan,Hamlet,p" },
            { "revoking a stranger", "AllActingRevoked", "Cy,Dan" },
            { "removing a stranger's role", "RemovedActingRoles", "Dan,Hamlet," },
            { "clearing a stranger's crew", "RemovedCrewNames", "Dan" },
            { "names differ in case", "UpdatedCrewRoles", "bob,yes,no,no,no,no" },
            { "member without e-mail item", "UpdatedPersonnel", "Dan" },
            { "member with two e-mails", "UpdatedPersonnel", "Dan,d@x.org,e@x.org" },
            { "member without name", "UpdatedPersonnel", ",d@x.org" },
            { "crew with four flags", "UpdatedCrewRoles", "Bob,yes,no,no,no" },
            { "crew with a flag not yes or no", "UpdatedCrewRoles", "Bob,yes,maybe,no,no,no" },
            { "crew flag in capitals", "UpdatedCrewRoles", "Bob,Yes,no,no,no,no" },
            { "unknown acting code", "UpdatedActingRoles", "Cy,Hamlet,x" },
            { "acting without code", "UpdatedActingRoles", "Cy,Hamlet" },
            { "acting without character", "UpdatedActingRoles", "Cy,,p" },
            { "removed role with an extra item", "RemovedActingRoles", "Cy,Hamlet,p," },
            { "character name too long", "AddedCharacters", std::string(1001, 'c') },
            { "production name too long", "Name", std::string(1001, 'n') },
        };
        ProductionState state = AfterFirstCommit();
        // The stored text serves as a snapshot of the whole state, taken before any case runs.
        const std::string before = state.ToStoredText();
        // Every case reuses the same state. A change left behind by one refused commit would
        // therefore also fail every later case.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Good changes come first: they must be undone along with the bad one.
            const std::optional<std::string> refusal = state.ApplyCommit({
                { "Name", "Changed" },
                { "AddedCharacters", "Laertes" },
                { "RemovedPersonnel", "Al" },
                { "UpdatedScenes", "Only" },
                { c.field, c.value },
            });
            ASSERT_TRUE(refusal.has_value());
            // A refusal must carry some text, not just be present.
            EXPECT_FALSE(refusal->empty());
            EXPECT_EQ(state.ToStoredText(), before);
        }
    }

    TEST(ProductionStateTest, LimitsAcceptTheBoundAndRefuseOneMore)
    {
        struct Case {
            const char* what;
            std::size_t bound;
            std::function<Fields(std::size_t)> fields;
        };
        // Every item is followed by the separator, the last one included, so n=2 with ',' gives
        // "C0,C1,". The accepted commits at the bound show that the trailing empty item is not
        // counted.
        const auto list = [](std::size_t n, const std::function<std::string(std::size_t)>& item, char separator) {
            std::string value;
            for (std::size_t i = 0; i < n; ++i)
                value += item(i) + separator;
            return value;
        };
        const Case cases[] = {
            { "characters", 1000,
                [&](std::size_t n) {
                    // Character names C0, C1 and so on, all distinct, so each item adds one
                    // character.
                    return Fields { { "AddedCharacters",
                        list(
                            n, [](auto i) { return "C" + std::to_string(i); }, ',') } };
                } },
            { "members", 1000,
                [&](std::size_t n) {
                    // Items are separated by ']' and each gives a distinct name with the same
                    // e-mail, so e-mails need not be unique.
                    return Fields { { "UpdatedPersonnel",
                        list(
                            n, [](auto i) { return "M" + std::to_string(i) + ",m@x.org"; }, ']') } };
                } },
            { "scenes", 1000,
                [&](std::size_t n) {
                    return Fields { { "UpdatedScenes",
                        list(
                            n, [](auto i) { return "S" + std::to_string(i); }, ',') } };
                } },
            // Assignments count across members, characters of the production or not.
            { "acting assignments", 10000,
                [&](std::size_t n) {
                    // The personnel field comes first so that Bob and Cy exist when their roles
                    // arrive. Items alternate between them: i=0 gives "Cy,X0,p", i=1 "Bob,X0,p"
                    // and i=2 "Cy,X1,p". At 10000 each member holds 5000 characters, none of which
                    // is a production character, and one more item gives Cy a 5001st.
                    return Fields { { "UpdatedPersonnel", "Bob,b@x.org]Cy,c@x.org" },
                        { "UpdatedActingRoles",
                            list(
                                n, [](auto i) { return (i % 2 ? "Bob,X" : "Cy,X") + std::to_string(i / 2) + ",p"; },
                                ']') } };
                } },
            { "name bytes", 1000,
                [](std::size_t n) {
                    // One item of n bytes, which tests the length limit on a character name rather
                    // than the count.
                    return Fields { { "AddedCharacters", std::string(n, 'c') } };
                } },
            { "e-mail bytes", 1000,
                [](std::size_t n) {
                    // Bob's e-mail is n bytes long, with no ']' after it because the item is the
                    // last one.
                    return Fields { { "UpdatedPersonnel", "Bob," + std::string(n, 'e') } };
                } },
            { "scene bytes", 1000,
                [](std::size_t n) {
                    return Fields { { "UpdatedScenes", std::string(n, 's') } };
                } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Fresh states for each case keep one case's items from counting against another's
            // limit.
            ProductionState atBound("Hamlet", "Hamlet");
            EXPECT_EQ(atBound.ApplyCommit(c.fields(c.bound)), std::nullopt);

            ProductionState beyond("Hamlet", "Hamlet");
            const std::string before = beyond.ToStoredText();
            // Refusing one item more must also leave the stored text as it was.
            EXPECT_TRUE(beyond.ApplyCommit(c.fields(c.bound + 1)).has_value());
            EXPECT_EQ(beyond.ToStoredText(), before);
        }
    }

    TEST(ProductionStateTest, QueriesFollowPrincipalsAndStageManagers)
    {
        ProductionState state = AfterFirstCommit();
        // Hamlet now has two principals, Al and Cy.
        ASSERT_EQ(state.ApplyCommit({ { "UpdatedActingRoles", "Al,Hamlet,p" } }), std::nullopt);

        // "Ghost" has a principal but is no character; "claudius" has only an understudy.
        EXPECT_EQ(state.RecordingRoles(), (std::vector<std::string> { "Hamlet", "Zed", "Stage Manager" }));

        struct Case {
            const char* member;
            const char* role;
            bool records;
        };
        // Records is true for a principal of a production character, or for a stage manager asked
        // about kStageManagerRole. Zoë is only an understudy for Hamlet, and Cy is an assistant
        // stage manager, not a stage manager.
        const Case cases[] = {
            { "Cy", "Hamlet", true },
            { "Al", "Hamlet", true },
            { "Zoë", "Hamlet", false },
            { "Zoë", "Zed", true },
            { "Zoë", "Ghost", false },
            { "Cy", "claudius", false },
            { "Bob", ProductionState::kStageManagerRole, true },
            { "Cy", ProductionState::kStageManagerRole, false },
            { "Nobody", "Hamlet", false },
        };
        for (const Case& c : cases)
            EXPECT_EQ(state.Records(c.member, c.role), c.records) << c.member << " / " << c.role;

        // Maps the returned pointers to names so that whole lists compare in one expectation.
        const auto names = [](const std::vector<const ProductionMember*>& members) {
            std::vector<std::string> result;
            for (const ProductionMember* member : members)
                result.push_back(member->name);
            return result;
        };
        // Al comes before Cy, following the personnel order, which is sorted by name.
        EXPECT_EQ(names(state.RecordersOf("Hamlet")), (std::vector<std::string> { "Al", "Cy" }));
        EXPECT_EQ(names(state.RecordersOf(ProductionState::kStageManagerRole)), (std::vector<std::string> { "Bob" }));
        EXPECT_TRUE(state.RecordersOf("Ghost").empty());
        ASSERT_NE(state.FindMember("Bob"), nullptr);
        EXPECT_EQ(state.FindMember("Bob")->email, "bob@x.org");
        // Lookup is exact, so "bob" finds nothing although Bob exists.
        EXPECT_EQ(state.FindMember("bob"), nullptr);
    }

    TEST(ProductionStateTest, StoredTextRoundTripsEveryValue)
    {
        // The original name holds quotes, angle brackets, an ampersand and a newline, all of which
        // the stored text must carry without loss.
        ProductionState state("Orig \"<&>\"\nline two", "x");
        // The values mix these characters with CR LF, tabs, commas, digits followed by a colon,
        // and non-Latin script. "<Bo>," gives a member with an empty e-mail, "Ann\nLee" a name
        // with a newline, and "Offstage\tvoice" an assignment to a character the production lacks.
        ASSERT_EQ(state.ApplyCommit({
                      { "Name", "Ünïcödé <b>&amp; \"quoted\" 'single'" },
                      { "Writer", "Line one\nLine two, with comma\r\n" },
                      { "Book", "12:not a length\n3\n" },
                      { "AddedCharacters", "A&B,<C>,\"Q\",Ann\nLee,日本" },
                      { "UpdatedPersonnel", "Ann\nLee,ann@x.org]<Bo>,]\"Q\",q@x.org" },
                      { "UpdatedCrewRoles", "<Bo>,yes,yes,no,yes,no]\"Q\",no,no,yes,no,yes" },
                      { "UpdatedActingRoles", "<Bo>,<C>,p]<Bo>,日本,u]<Bo>,A&B,a]\"Q\",Offstage\tvoice,p" },
                      { "UpdatedScenes", "1:1,Act \"2\" <&>,日本" },
                  }),
            std::nullopt);

        // Three checks follow: loading must recreate every value, and storing the loaded state
        // must give back the same bytes. That second check makes the stored text a function of the
        // state alone.
        const std::string text = state.ToStoredText();
        const std::optional<ProductionState> loaded = ProductionState::FromStoredText(text);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(Describe(*loaded), Describe(state));
        EXPECT_EQ(loaded->ToStoredText(), text);
        EXPECT_EQ(loaded->Writer(), "Line one\nLine two, with comma\r\n");
        EXPECT_EQ(loaded->OriginalName(), "Orig \"<&>\"\nline two");
        ASSERT_NE(loaded->FindMember("<Bo>"), nullptr);
        EXPECT_EQ(loaded->FindMember("<Bo>")->acting.size(), 3u);

        // A default-constructed state, with all of its values empty, must round-trip as well.
        const std::optional<ProductionState> empty = ProductionState::FromStoredText(ProductionState().ToStoredText());
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ(Describe(*empty), Describe(ProductionState()));
    }

    TEST(ProductionStateTest, GarbageStoredTextGivesNothing)
    {
        ProductionState state = AfterFirstCommit();
        const std::string text = state.ToStoredText();

        // Only what ToStoredText writes is read: not even a leading zero on a number.
        const std::string leadingZero = std::string(text).insert(text.find('\n') + 1, "0");
        // Besides the empty text and a plain word, these cover NUL bytes, an over-long run of
        // digits, one extra byte after a good text and a good text repeated twice.
        for (const std::string& garbage : { std::string(), std::string("garbage"), std::string("\0\0\0", 3),
                 std::string(100, '9'), text + "x", text + text, leadingZero }) {
            EXPECT_EQ(ProductionState::FromStoredText(garbage), std::nullopt) << garbage;
        }
        // Every cut of a good text is refused.
        for (std::size_t size = 0; size < text.size(); ++size)
            EXPECT_EQ(ProductionState::FromStoredText(text.substr(0, size)), std::nullopt) << size;
        // A changed byte either spoils the text or gives a state that stores as that text.
        for (std::size_t at = 0; at < text.size(); ++at) {
            // Each byte is XORed with three masks, flipping the lowest bit, bit 4 or the seven low
            // bits, so a change can hit both structure and content.
            for (const char flip : { '\x01', '\x10', '\x7f' }) {
                std::string changed = text;
                changed[at] = static_cast<char>(changed[at] ^ flip);
                const std::optional<ProductionState> loaded = ProductionState::FromStoredText(changed);
                // A change inside a value may still load. In that case storing the loaded state
                // must give back exactly the changed text, so the reader accepts only text that
                // ToStoredText would write for the state it builds.
                if (loaded) {
                    EXPECT_EQ(loaded->ToStoredText(), changed) << at;
                }
            }
        }
    }

} // namespace
} // namespace CuemoraServer
