/*
 * Provides the shared steps for driving the headless application through its set-up forms. Each
 * step submits a form's URL with fields and asserts on an optional page expected to contain a
 * given text. Act sends action decisions through the placeholder action target. Press appends the
 * Decision field, and the On helpers fix the target and source pair of each set-up page in order:
 * characters, cast and crew, roles, principals, scenes. Click and ToggleRole post changes that
 * show no page and poll the current production instead. Commit answers the two confirmation boxes,
 * and MailByAddress groups outbox mail by recipient.
 */
#pragma once

// An application test in which a director registers and sets up a production through the
// set-up pages, against the real server (see ServerBackedAppTest), with the steps that
// production and job tests share.
#include "rehearsal/testing/ServerBackedAppTest.h"

#include "foundation/XML.h"
#include "net/ServerOperations.h"
#include "net/SimpleSoap.h"
#include "rehearsal/productions/CommitPlan.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "server/testing/ReceivedMail.h"

#include <algorithm>
#include <functional>
#include <map>

namespace Orvex::Testing {

using CuemoraServer::Testing::ReadOutbox;
using CuemoraServer::Testing::ReceivedMail;

constexpr const char* kDirector = "dana@example.org";
// Markup that marks the office report page; every "Finished" decision and Commit expect it.
constexpr const wchar_t* kOfficeReport = L"id=\"formatable\" class=\"phrase\"";
constexpr const char* kInvitationText = "to retrieve the production details";
constexpr const char* kNoticeText = "There have been changes to the production";

class DirectorSetUpTest : public ServerBackedAppTest {
protected:
    // The what-to-do page's way to the first production's form.
    void OpenTheFirstProductionForm()
    {
        // From the what-to-do page, the first decision leads to a page offering "Create
        // Production", and pressing that shows the form holding the "startup" field.
        ASSERT_TRUE(Act(L"I am the Director", L"Create Production"));
        ASSERT_TRUE(Act(L"Create Production", L"name=\"startup\""));
    }

    std::optional<HeadlessProxyAppImp::Page> Act(const wchar_t* decision, const wchar_t* text)
    {
        // Every action button goes to the same placeholder target and source with no other fields;
        // only the Decision label differs.
        return Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", decision } }, text);
    }

    // The form of the set-up page `source` (its handler's target is `target`).
    std::optional<HeadlessProxyAppImp::Page> Press(
        const wchar_t* target, const wchar_t* source, const wchar_t* decision, Fields fields, const wchar_t* text)
    {
        // The Decision is appended after the page's own fields; fields is taken by value, so the
        // caller's list is unchanged.
        fields.emplace_back(L"Decision", decision);
        return Submit(target, source, fields, text);
    }

    std::optional<HeadlessProxyAppImp::Page> OnCreate(const wchar_t* name, const wchar_t* text)
    {
        return Press(L"addcharacter.htm", L"createproduction.htm", L"Add Production",
            { { L"ProductionName", name }, { L"Writer", L"William Shakespeare" }, { L"BookDetails", L"Arden, 1999" } },
            text);
    }
    std::optional<HeadlessProxyAppImp::Page> OnCharacters(const wchar_t* decision, Fields fields, const wchar_t* text)
    {
        return Press(L"addcastandcrew.htm", L"addcharacter.htm", decision, std::move(fields), text);
    }
    std::optional<HeadlessProxyAppImp::Page> OnCast(const wchar_t* decision, Fields fields, const wchar_t* text)
    {
        return Press(L"assignroles.htm", L"addcastandcrew.htm", decision, std::move(fields), text);
    }
    std::optional<HeadlessProxyAppImp::Page> OnRoles(const wchar_t* decision, Fields fields, const wchar_t* text)
    {
        return Press(L"assignprincipals.htm", L"assignroles.htm", decision, std::move(fields), text);
    }
    std::optional<HeadlessProxyAppImp::Page> OnPrincipals(const wchar_t* decision, Fields fields, const wchar_t* text)
    {
        return Press(L"addscenes.htm", L"assignprincipals.htm", decision, std::move(fields), text);
    }
    std::optional<HeadlessProxyAppImp::Page> OnScenes(const wchar_t* decision, Fields fields, const wchar_t* text)
    {
        return Press(L"officereport.htm", L"addscenes.htm", decision, std::move(fields), text);
    }
    // The office report's buttons.
    std::optional<HeadlessProxyAppImp::Page> OnReport(const wchar_t* decision, const wchar_t* text)
    {
        // The report's buttons are posted with the characters page's target and source and no
        // fields, so the Decision label alone chooses the next page.
        return Press(L"addcastandcrew.htm", L"addcharacter.htm", decision, {}, text);
    }

    // When no production is current, a default Production is returned so the checks always have
    // one to read.
    Production Current() { return app().Data().CurrentProduction().value_or(Production()); }

    // A click on a role page's check box or radio button, which shows no page: waits for
    // the production to show the change.
    void Click(const wchar_t* field, const String& value, const std::function<bool(const Production&)>& done)
    {
        // Posted straight to the role-change placeholder with the roles page as source. No page
        // follows, so success is judged by polling the predicate for up to 10000 ms, and a failure
        // names the field and value.
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"rolechange_placeholder.htm", L"assignroles.htm", { { field, value } }));
        ASSERT_TRUE(ui().WaitUntil([&] { return done(Current()); }, 10000)) << ToUTF8(field) << "=" << ToUTF8(value);
    }
    void ToggleRole(const String& role, bool on)
    {
        // The person is the one the roles page shows now, found by index into Personnel; the
        // predicate looks them up again by name in each fresh copy.
        const std::size_t shown = static_cast<std::size_t>(app().ProductionPages().RolePersonIndex());
        const String person = Current().Personnel()[shown].Name();
        Click(L"Name", role, [&](const Production& production) {
            Person who = *production.GetPerson(person);
            const bool* flag = who.BackstageFlag(role);
            // Backstage roles such as "SM" have a flag, which is compared with on; for characters
            // the flag is null, so IsPlaying is compared instead.
            return flag ? *flag == on : who.IsPlaying(role) == on;
        });
    }

    // The director's production of the main test, from the creation form on: 4
    // characters, 4 members (one with two roles, one crew only) and 3 scenes, set up page
    // by page; the office report says what is missing at each stage.
    void SetUpTheTempest()
    {
        // The name carries a doubled inner space and a trailing space; the check below expects it
        // stored as "The Tempest".
        ASSERT_TRUE(OnCreate(L"The  Tempest ", L"id=\"character_selector\""));
        EXPECT_EQ(Current().Name(), L"The Tempest") << "surplus spaces go";

        // Each character added should appear as an option of the character selector.
        for (const wchar_t* name : { L"Prospero", L"Miranda" })
            ASSERT_TRUE(
                OnCharacters(L"Add Character", { { L"ScriptName", name } }, (String(L"<option>") + name).c_str()));
        // A reserved name and a comma are refused at the field.
        ASSERT_TRUE(OnCharacters(L"Add Character", { { L"ScriptName", L"Props" } }, L"Name is reserved"));
        ASSERT_TRUE(
            OnCharacters(L"Add Character", { { L"ScriptName", L"Ariel, a spirit" } }, L"Commas are not permitted"));
        // The rest pasted as a list; a line already added is refused and said so.
        const auto listed = OnCharacters(
            L"Add Listed Characters", { { L"CharacterList", L"Ariel\r\nCaliban\r\n\r\nMiranda" } }, L"Not added:");
        ASSERT_TRUE(listed);
        EXPECT_NE(listed->content.Find(L"Added from the list:</b> Ariel, Caliban"), -1) << ToUTF8(listed->content);
        EXPECT_NE(listed->content.Find(L"Line 4: Miranda"), -1);
        EXPECT_EQ(Current().Characters(), (std::vector<String> { L"Ariel", L"Caliban", L"Miranda", L"Prospero" }));

        auto report = OnCharacters(L"Finished Characters", {}, kOfficeReport);
        ASSERT_TRUE(report);
        EXPECT_NE(report->content.Find(L"No actors or backstage personnel have been added"), -1);
        // With no personnel yet, the report offers no commit button.
        EXPECT_EQ(report->content.Find(L"value=\"Commit Changes\""), -1);

        ASSERT_TRUE(OnReport(L"Add More Personnel", L"id=\"person_selector\""));
        // The address is typed with capitals, and the option shows it lower-cased.
        ASSERT_TRUE(OnCast(L"Add Cast or Crew", { { L"Name", L"Ann Lee" }, { L"Email", L"Ann@Example.org" } },
            L"<option>Ann Lee-ann@example.org"));
        // Entries are separated by a comma or a tab. The fourth address matches the first member's
        // when case is ignored, so it is refused, leaving four personnel.
        const auto pasted = OnCast(L"Add Listed Cast and Crew",
            { { L"PersonnelList",
                L"Ben Day, ben@example.org\r\nCy Ray\tcy@example.org\r\nDee "
                L"Fox\tdee@example.org\r\nEve\tANN@example.org" } },
            L"Not added:");
        ASSERT_TRUE(pasted);
        EXPECT_NE(pasted->content.Find(L"already in use for a different cast or crew member: Ann Lee"), -1);
        EXPECT_EQ(Current().Personnel().size(), 4u);

        report = OnCast(L"Finished Cast and Crew", {}, kOfficeReport);
        ASSERT_TRUE(report);
        EXPECT_NE(report->content.Find(L"Some personnel have not yet been assigned a role"), -1);
        EXPECT_NE(report->content.Find(L"Some script characters have not yet had actors assigned"), -1);

        // Roles, one person at a time: Ann plays Prospero and Ariel, Ben Miranda and Ariel
        // (after Ann, so as an alternate), Cy Caliban, Dee is stage manager.
        ASSERT_TRUE(OnReport(L"Assign Roles and Principals", L"value=\"Ann Lee\""));
        ToggleRole(L"Prospero", true);
        ToggleRole(L"Ariel", true);
        ASSERT_TRUE(OnRoles(L"Next Name", { { L"Person", L"Ann Lee" } }, L"value=\"Ben Day\""));
        ToggleRole(L"Miranda", true);
        ToggleRole(L"Ariel", true);
        ASSERT_TRUE(OnRoles(L"Next Name", { { L"Person", L"Ben Day" } }, L"value=\"Cy Ray\""));
        ToggleRole(L"Caliban", true);
        ASSERT_TRUE(OnRoles(L"Next Name", { { L"Person", L"Cy Ray" } }, L"value=\"Dee Fox\""));
        ToggleRole(L"SM", true);
        // Going back from the stage manager's page shows the previous member's page with Caliban
        // ticked.
        const auto back = OnRoles(L"Previous Name", { { L"Person", L"Dee Fox" } }, L"value=\"Cy Ray\"");
        ASSERT_TRUE(back);
        EXPECT_NE(
            back->content.Find(L"Name=Caliban')\" /> <label class=\"description\" for=\"role2\">Caliban</label>"), -1);
        EXPECT_NE(back->content.Find(L"CHECKED  onclick=\"checkRoleChange('http://rolechange_placeholder.htm?src="
                                     L"assignroles.htm&amp;Name=Caliban"),
            -1)
            << "the roles page ticks the person's roles";
        EXPECT_TRUE(Current().GetPerson(L"Ann Lee")->IsPrincipal(L"Ariel"));
        EXPECT_FALSE(Current().GetPerson(L"Ben Day")->IsPrincipal(L"Ariel")) << "the second actor is an alternate";

        // Principals: Ben becomes Ariel's understudy.
        const auto principals = OnRoles(L"Go on to Assign Principals", {}, L"value=\"assignprincipals.htm\"");
        ASSERT_TRUE(principals);
        EXPECT_NE(principals->content.Find(L"value=\"Ariel\""), -1) << "the first character with actors";
        EXPECT_NE(principals->content.Find(L"value=\"Ann Lee\""), -1);
        // "Others" for Ariel and its principal shows the other actor of that character, who is
        // then made understudy by the radio click.
        ASSERT_TRUE(
            OnPrincipals(L"Others", { { L"Character", L"Ariel" }, { L"Person", L"Ann Lee" } }, L"value=\"Ben Day\""));
        Click(L"Radio", L"Understudy",
            [](const Production& production) { return production.GetPerson(L"Ben Day")->IsUnderstudy(L"Ariel"); });

        report = OnPrincipals(L"Finished Assign Principals", {}, kOfficeReport);
        ASSERT_TRUE(report);
        EXPECT_NE(report->content.Find(L"No scenes added. At least one scene must be added."), -1);

        ASSERT_TRUE(OnReport(L"Add More Scenes", L"id=\"scene_selector\""));
        // Of the three scenes, the third contains an apostrophe and is refused with "Disallowed
        // characters", so only two are added here.
        for (const wchar_t* scene : { L"The ship", L"The island", L"Prospero's cell" }) {
            const bool quoted = String(scene).Find(L"'") >= 0;
            ASSERT_TRUE(OnScenes(L"Add Scene", { { L"Description", scene } },
                quoted ? L"Disallowed characters" : (String(L">") + scene + L"</option>").c_str()));
        }
        // "The cell" is appended last and moved up one place, ending between "The ship" and "The
        // island".
        ASSERT_TRUE(OnScenes(L"Add Scene", { { L"Description", L"The cell" } }, L">The cell</option>"));
        ASSERT_TRUE(
            OnScenes(L"Move Up", { { L"AddedScene", L"The cell" } }, L"The ship</option><option selected>The cell"));
        EXPECT_EQ(Current().Scenes(), (std::vector<String> { L"The ship", L"The cell", L"The island" }));

        report = OnScenes(L"Finished Adding Scenes", {}, kOfficeReport);
        ASSERT_TRUE(report);
        EXPECT_NE(report->content.Find(L"Project is ready to commit."), -1) << ToUTF8(report->content);
        EXPECT_EQ(report->content.Find(L"have not yet"), -1) << "nothing is missing";
        // The principal is shown first and the understudy in parentheses.
        EXPECT_NE(report->content.Find(L"<b>Ariel:</b> Ann Lee + (Ben Day)"), -1);
        EXPECT_NE(report->content.Find(L"<b>Dee Fox:</b> Stage Manager"), -1);
        EXPECT_NE(report->content.Find(L"value=\"Commit Changes\""), -1);
    }

    // Commits from the office report, answering its two boxes.
    void Commit()
    {
        // The page count taken before posting is passed both to the Yes box and to the wait for
        // the committed message. The count taken after it, minus one, is passed for the OK box and
        // unchanged for the office report. Boxes are awaited for 10000 ms and pages for 20000 ms.
        const std::size_t shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"addcastandcrew.htm", L"addcharacter.htm", { { L"Decision", L"Commit Changes" } }));
        ASSERT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
        ASSERT_TRUE(ui().WaitForPage(L"Production changes committed.", shown, 20000));
        const std::size_t told = ui().PageCount();
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", told - 1, 10000));
        ASSERT_TRUE(ui().WaitForPage(kOfficeReport, told, 20000));
    }

    // The mail in the outbox to each address, read once every expected one has come.
    std::map<std::string, std::vector<ReceivedMail>> MailByAddress(std::size_t skip)
    {
        std::map<std::string, std::vector<ReceivedMail>> mail;
        const std::vector<ReceivedMail> all = ReadOutbox(Outbox());
        // Mail before index skip is passed over; angle brackets are removed from the recipient, so
        // "<a@b>" and "a@b" share one key, and each address keeps outbox order.
        for (std::size_t at = skip; at < all.size(); ++at) {
            std::string to = all[at].to;
            to.erase(std::remove_if(to.begin(), to.end(), [](char c) { return c == '<' || c == '>'; }), to.end());
            mail[to].push_back(all[at]);
        }
        return mail;
    }
};

} // namespace Orvex::Testing
