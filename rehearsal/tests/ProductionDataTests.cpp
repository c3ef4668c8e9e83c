// The data manager's production half on a started application without a server: every
// change reaches the working file (in place or by rewriting it) and leaves it equal to the
// model, removals hand roles on, renames keep the files, and a production that is neither
// on disc nor at the server is not loaded.
#include "rehearsal/LimelitApp.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "rehearsal/testing/RegisteredUser.h"
#include "rehearsal/testing/TestAudioDevices.h"

#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "frame/testing/AppHarness.h"
#include "storage/AppConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

std::string U(const String& text) { return ToUTF8(text); }

class ProductionData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No server answers here.
        WriteRegisteredUser(m_harness.UserData(), { { L"ServerAddress", L"https://127.0.0.1:9" } });
        m_harness.Start();
        ASSERT_TRUE(m_harness.ui().WaitForPage(L"startlearning.htm"));
    }

    DataManager& data() { return m_harness.app().Data(); }

    // The working file as the program would read it back.
    Production OnDisc()
    {
        XML document;
        Production production;
        EXPECT_EQ(document.ReadFile(data().ProductionFilePath()), nullptr);
        EXPECT_EQ(ParseXMLToProduction(document, production), nullptr);
        return production;
    }

    static String Text(const Production& production)
    {
        XML document(kProductionRootName);
        ParseProductionToXML(production, document);
        return document.ToText();
    }

    // The file holds exactly what the model holds.
    void ExpectFileMatchesModel(const char* after)
    {
        SCOPED_TRACE(after);
        EXPECT_EQ(U(Text(OnDisc())), U(Text(*data().CurrentProduction())));
    }

    String Setting(const wchar_t* key) { return m_harness.app().Config()->GetString(L"Application", key, L""); }

    AppHarness<LimelitApp> m_harness { TestAudioDevices::Factory() };
};

// Every kind of change, one after the other: after each the file equals the model.
TEST_F(ProductionData, EveryChangeReachesTheWorkingFile)
{
    data().AddNewProduction(L" The   Tempest ", L"Shakespeare", L"Arden");
    ExpectFileMatchesModel("creation");
    EXPECT_EQ(U(data().GetCurrProductionName()), "The Tempest");
    EXPECT_EQ(U(Setting(L"OriginalProduction")), "The Tempest");
    EXPECT_TRUE(data().Progress().CharactersNotFinished());

    for (const wchar_t* character : { L"Miranda", L"Ariel", L"Caliban" })
        EXPECT_FALSE(data().AddCharacterToCurrentProduction(character));
    EXPECT_TRUE(data().AddCharacterToCurrentProduction(L"Ariel")) << "a character is added once";
    for (const wchar_t* name : { L"Cy", L"Ann", L"Ben" })
        data().AddPersonToCurrentProduction(name, String(name).AsLower() + L"@example.org");
    ExpectFileMatchesModel("characters and people");

    // Ann is 0, Ben 1, Cy 2. The first to take a character is its principal.
    data().ToggleRoleInCurrentProduction(L"Ariel", 1);
    data().ToggleRoleInCurrentProduction(L"Ariel", 0);
    data().ToggleRoleInCurrentProduction(L"Ariel", 2);
    data().ToggleRoleInCurrentProduction(L"Caliban", 2);
    data().ToggleRoleInCurrentProduction(L"SM", 0);
    data().ToggleRoleInCurrentProduction(L"Sound", 0);
    data().ToggleRoleInCurrentProduction(L"Sound", 0);
    ExpectFileMatchesModel("roles toggled");
    Production production = *data().CurrentProduction();
    EXPECT_TRUE(production.GetPerson(L"Ben")->IsPrincipal(L"Ariel"));
    EXPECT_TRUE(production.GetPerson(L"Ann")->IsPlaying(L"Ariel"));
    EXPECT_FALSE(production.GetPerson(L"Ann")->IsPrincipal(L"Ariel")) << "a second actor is an alternate";
    EXPECT_TRUE(production.GetPerson(L"Ann")->SM());
    EXPECT_FALSE(production.GetPerson(L"Ann")->Sound());

    // Principals page: Ariel is character 0. Ann takes the principal from Ben; Cy
    // becomes the understudy.
    data().ChangeSelectedRoleStatus(L"Principal", 0, 0);
    data().ChangeSelectedRoleStatus(L"Understudy", 2, 0);
    ExpectFileMatchesModel("statuses changed");
    production = *data().CurrentProduction();
    EXPECT_EQ(U(production.FindPrincipalForCharacter(L"Ariel")), "Ann");
    EXPECT_FALSE(production.GetPerson(L"Ben")->IsPrincipal(L"Ariel"));
    EXPECT_TRUE(production.GetPerson(L"Cy")->IsUnderstudy(L"Ariel"));

    data().ChangeEmailForCurrentProduction(L"Ben", L"benjamin@example.org");
    data().AddSceneToCurrentProduction(L"The ship");
    data().AddSceneToCurrentProduction(L"The island");
    EXPECT_EQ(data().MoveSceneUp(L"The island"), 0);
    ExpectFileMatchesModel("address and scenes");

    // Removing Ann hands Ariel to the next of its actors in name order; removing Caliban
    // takes it from Cy as well.
    data().RemovePerson(L"Ann");
    data().RemoveCharacterAndAssignments(L"Caliban");
    ExpectFileMatchesModel("removals");
    production = *data().CurrentProduction();
    EXPECT_EQ(U(production.FindPrincipalForCharacter(L"Ariel")), "Ben");
    EXPECT_TRUE(production.GetPerson(L"Cy")->IsUnderstudy(L"Ariel"));
    EXPECT_FALSE(production.GetPerson(L"Cy")->IsPlaying(L"Caliban"));
    EXPECT_EQ(U(OnDisc().GetPerson(L"Ben")->Email()), "benjamin@example.org");

    // Toggling a character off removes the assignment from the model and the file. Ben is
    // 0 now.
    data().ToggleRoleInCurrentProduction(L"Ariel", 0);
    EXPECT_FALSE(OnDisc().GetPerson(L"Ben")->IsPlaying(L"Ariel"));
    EXPECT_TRUE(data().CurrentProduction()->FindPrincipalForCharacter(L"Ariel").IsEmpty())
        << "with its principal gone, the character has none";
    ExpectFileMatchesModel("toggled off");
}

// Names that differ only in what a file name cannot hold share their files; a rename
// keeps the files and moves the production to the end of the list.
TEST_F(ProductionData, FilesFollowTheOriginalName)
{
    EXPECT_EQ(U(DataManager::CompressName(L"My Play!")), "MyPlay");
    EXPECT_EQ(U(DataManager::CompressName(L"My  Play")), "MyPlay");
    EXPECT_EQ(U(DataManager::CompressName(L"Ça ira, 1789")), "aira1789");

    data().AddNewProduction(L"Hamlet", L"W", L"B");
    data().AddNewProduction(L"Othello", L"W", L"B");
    data().ChangeProductionName(L"Hamlet 2");
    const VArray<String> list = data().ProductionsList();
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(U(list[0]), "Hamlet+Hamlet");
    EXPECT_EQ(U(list[1]), "Hamlet 2+Othello");
    EXPECT_EQ(U(data().OriginalFromCurrentName(L"Hamlet 2")), "Othello");
    EXPECT_TRUE(std::filesystem::exists(m_harness.UserData() / "Othello_Production.xml"));
    EXPECT_FALSE(std::filesystem::exists(m_harness.UserData() / "Hamlet2_Production.xml"));
    EXPECT_EQ(U(OnDisc().Name()), "Hamlet 2");
    EXPECT_EQ(U(Setting(L"Production")), "Hamlet 2");
    EXPECT_EQ(U(Setting(L"OriginalProduction")), "Othello");

    ASSERT_EQ(data().LoadProduction(L"Hamlet"), nullptr);
    EXPECT_EQ(U(data().GetCurrProductionName()), "Hamlet");
    EXPECT_EQ(U(Setting(L"LastViewed")), "Production");
}

// A production file that is damaged, or missing, and that the server cannot give back:
// nothing is loaded and the settings no longer name it.
TEST_F(ProductionData, AProductionNeitherOnDiscNorAtTheServerIsNotLoaded)
{
    data().AddNewProduction(L"Hamlet", L"W", L"B");
    // A file without its writer reads like no file at all.
    std::ofstream(m_harness.UserData() / "Lear_Production.xml")
        << "<?xml version=\"1.0\"?>\r\n<CuemoraProduction>\r\n\t<Production>\r\n\t\t<Name>Lear</Name>\r\n"
           "\t\t<OriginalName>Lear</OriginalName>\r\n\t\t<Book>B</Book>\r\n\t</Production>\r\n"
           "</CuemoraProduction>\r\n";
    for (const wchar_t* name : { L"Lear", L"Nowhere" }) {
        SCOPED_TRACE(U(name));
        ErrorInfo* error = data().LoadProduction(name);
        EXPECT_NE(error, nullptr);
        delete error;
        EXPECT_EQ(U(Setting(L"Production")), "");
        EXPECT_EQ(U(Setting(L"OriginalProduction")), "");
        EXPECT_EQ(U(data().GetCurrProductionName()), "Hamlet") << "the current production stays";
    }
}

} // namespace
