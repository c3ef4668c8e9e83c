// The data manager's mixing half on a started application without a server: the director
// of the Tempest has collected Miranda's and the Stage Manager's recordings into the mix
// folder and puts their lines in speaking order. What the mix file, "nextlines.cfg" and the
// packing of the mix hold after each step, read back from the disc.
#include "rehearsal/LimelitApp.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/testing/RegisteredUser.h"
#include "rehearsal/testing/TestAudioDevices.h"

#include "audio/wav/WavFile.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "frame/testing/AppHarness.h"
#include "storage/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr const wchar_t* kScene = L"Act 1 Scene 2";
constexpr const wchar_t* kOtherScene = L"Act 3 Scene 1";
constexpr const wchar_t* kLastScene = L"Act 5 Scene 1";

std::string U(const String& text) { return ToUTF8(text); }

class Mixing : public ::testing::Test {
protected:
    // The Tempest, committed as P12345678 with three scenes. Collected: Miranda's lines 1, 2
    // and 3 in Act 1 Scene 2 and line 4 in Act 3 Scene 1; the Stage Manager's lines 1 and
    // 2 in Act 1 Scene 2.
    void SetUp() override
    {
        // No server answers here.
        WriteRegisteredUser(m_harness.UserData(), { { L"ServerAddress", L"https://127.0.0.1:9" } });
        m_harness.Start();
        ASSERT_TRUE(m_harness.ui().WaitForPage(L"startlearning.htm"));
        data().AddNewProduction(L"The Tempest", L"William Shakespeare", L"Arden");
        data().SetProductionCode(L"P12345678");
        for (const wchar_t* scene : { kScene, kOtherScene, kLastScene })
            data().AddSceneToCurrentProduction(scene);
        std::filesystem::create_directories(m_mix);
        Collect(L"Miranda", { { kScene, { L"1", L"2", L"3" } }, { kOtherScene, { L"4" } } });
        Collect(L"Stage Manager", { { kScene, { L"1", L"2" } } });
    }

    DataManager& data() { return m_harness.app().Data(); }
    Settings& settings() { return m_harness.app().AppSettings(); }

    String InMix(const std::string& name) const { return FromUTF8((m_mix / name).string()); }
    String LineWav(const std::string& character, const std::string& line) const
    {
        return InMix("P12345678_" + character + "_" + line + ".wav");
    }

    // A character's recording file as the collection leaves it, with a short take per line.
    void Collect(
        const wchar_t* character, const std::vector<std::pair<const wchar_t*, std::vector<const wchar_t*>>>& scenes)
    {
        const std::string compressed = U(DataManager::CompressName(character));
        XML recording(L"RoleRecording");
        recording.GetRoot()->NestTag(L"CharacterName", character);
        XMLTag* list = recording.GetRoot()->NestTag(L"Scenes");
        for (const auto& [scene, lines] : scenes) {
            XMLTag* element = list->NestTag(L"Scene", String(), L"Name", scene);
            for (const wchar_t* line : lines) {
                element->NestTag(L"Line", line);
                WavFile take(1, 16000);
                const std::vector<short> samples(1600, 1000);
                take.AppendAudio(samples.data(), static_cast<unsigned long>(samples.size() * sizeof(short)));
                ASSERT_EQ(TextOf(take.WriteOut(LineWav(compressed, U(line)))), "");
            }
        }
        ASSERT_EQ(TextOf(recording.Write(InMix("P12345678_" + compressed + ".xml"))), "");
    }

    void Choose(const wchar_t* scene, const wchar_t* character)
    {
        settings().Write(Settings::kApplication, L"MixerScene", scene);
        settings().Write(Settings::kApplication, L"MixerCharacter", character);
    }

    // The offered line taken into the mix, as the mixer's Use does.
    void Use(const wchar_t* scene, const wchar_t* character)
    {
        ASSERT_EQ(TextOf(data().AppendLineToMix(scene, character, data().MixerLine())), "");
        data().AdvanceCharacterToNextLine();
    }

    // The lines of a scene in the mix file, "character/file", read by position.
    std::vector<std::string> MixScene(const wchar_t* scene)
    {
        XML mix;
        EXPECT_EQ(TextOf(mix.ReadFile(data().MakeMixXMLFilepath())), "");
        const XMLTag* scenes = mix.GetRoot()->FindNestedTag(L"Scenes");
        const XMLTag* element = scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
        std::vector<std::string> lines;
        for (unsigned long i = 0; element && i < element->GetNestedCount(); ++i) {
            const XMLTag* line = element->GetNestedTag(i);
            lines.push_back(U(line->GetAttrValue(0)) + "/" + U(line->GetAttrValue(1)));
        }
        return lines;
    }

    std::string Bytes(const String& path)
    {
        std::string bytes;
        EXPECT_EQ(TextOf(ReadFileBytes(path, bytes)), "");
        return bytes;
    }

    AppHarness<LimelitApp> m_harness { TestAudioDevices::Factory() };
    const std::filesystem::path m_mix = m_harness.UserData() / "Mixings" / "P12345678";
};

// The first line taken makes the mix: every scene of the production in its order, the line
// in its scene naming its character, then its file. A scene added afterwards stays out.
TEST_F(Mixing, TheFirstLineMakesTheMixWithEveryScene)
{
    EXPECT_EQ(U(data().MakeMixXMLFilepath()), U(InMix("P12345678_mix.xml")));
    ASSERT_EQ(TextOf(data().AppendLineToMix(kOtherScene, L"Miranda", L"4")), "");

    XML mix;
    ASSERT_EQ(TextOf(mix.ReadFile(data().MakeMixXMLFilepath())), "");
    EXPECT_EQ(U(mix.GetRoot()->GetName()), "P12345678_mix");
    const XMLTag* scenes = mix.GetRoot()->FindNestedTag(L"Scenes");
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(scenes->GetNestedCount(), 3u);
    const wchar_t* order[] = { kScene, kOtherScene, kLastScene };
    for (unsigned long i = 0; i < 3; ++i) {
        const XMLTag* scene = scenes->GetNestedTag(i);
        SCOPED_TRACE(U(order[i]));
        ASSERT_EQ(scene->GetAttrCount(), 1u);
        EXPECT_EQ(U(scene->GetAttrName(0)), "Name");
        EXPECT_EQ(U(scene->GetAttrValue(0)), U(order[i]));
        EXPECT_EQ(scene->GetNestedCount(), i == 1 ? 1u : 0u);
    }
    const XMLTag* line = scenes->GetNestedTag(1)->GetNestedTag(0);
    EXPECT_EQ(U(line->GetName()), "Line");
    ASSERT_EQ(line->GetAttrCount(), 2u);
    EXPECT_EQ(U(line->GetAttrName(0)) + "=" + U(line->GetAttrValue(0)), "Character=Miranda");
    EXPECT_EQ(U(line->GetAttrName(1)) + "=" + U(line->GetAttrValue(1)), "File=4");
    EXPECT_EQ(U(line->GetValue()), "");

    data().AddSceneToCurrentProduction(L"Epilogue");
    const std::string before = Bytes(data().MakeMixXMLFilepath());
    EXPECT_NE(TextOf(data().AppendLineToMix(L"Epilogue", L"Miranda", L"1")), "");
    EXPECT_EQ(Bytes(data().MakeMixXMLFilepath()), before);
}

// A character new to a scene starts at his first line; each line used moves him on to the
// next, until the last, which stays offered. Stepping past either end offers nothing. The
// lines moved on are kept in "nextlines.cfg", and read back from it.
TEST_F(Mixing, EachCharacterOffersHisLinesInTurn)
{
    Choose(kScene, L"Miranda");
    EXPECT_EQ(U(data().CharacterLine(1)), U(LineWav("Miranda", "1"))) << "new to the scene: the first line";
    EXPECT_EQ(U(data().CharacterLine(-1)), "") << "nothing before the first line";
    EXPECT_EQ(U(data().MixerLine()), "1");
    for (const char* next : { "2", "3", "3" }) {
        SCOPED_TRACE(next);
        Use(kScene, L"Miranda");
        EXPECT_EQ(U(data().CharacterLine(0)), U(LineWav("Miranda", next)));
    }
    EXPECT_EQ(U(data().CharacterLine(1)), "") << "nothing after the last line";
    EXPECT_EQ(U(data().MixerLine()), "3");

    Choose(kScene, L"Stage Manager");
    EXPECT_EQ(data().GetNumbMixSourceLinesFromXml(), 2);
    EXPECT_EQ(U(data().CharacterLastLine()), U(LineWav("StageManager", "1"))) << "new to the scene: the first line";
    EXPECT_EQ(U(data().CharacterLastLine()), U(LineWav("StageManager", "2")));
    EXPECT_EQ(U(data().CharacterLine(-1)), U(LineWav("StageManager", "1")));
    Use(kScene, L"Stage Manager");
    // A scene's only line is its last: using it moves nothing.
    Choose(kOtherScene, L"Miranda");
    EXPECT_EQ(U(data().CharacterLine(0)), U(LineWav("Miranda", "4")));
    Use(kOtherScene, L"Miranda");

    EXPECT_EQ(
        MixScene(kScene), (std::vector<std::string> { "Miranda/1", "Miranda/2", "Miranda/3", "Stage Manager/1" }));
    const String nextLines = InMix("nextlines.cfg");
    EXPECT_EQ(Bytes(nextLines), "Act 1 Scene 2+++Miranda+++2\r\nAct 1 Scene 2+++StageManager+++1\r\n");

    // Browsing moves only the indexes held in memory; loading the file brings back the
    // lines moved on. A line that is no entry is passed over.
    Choose(kScene, L"Stage Manager");
    EXPECT_EQ(U(data().CharacterLine(-1)), U(LineWav("StageManager", "1")));
    std::ofstream(U(nextLines), std::ios::binary | std::ios::app) << "a note\r\n";
    data().LoadNextLinesFile();
    EXPECT_EQ(U(data().CharacterLine(0)), U(LineWav("StageManager", "2")));
    Choose(kScene, L"Miranda");
    EXPECT_EQ(U(data().CharacterLine(0)), U(LineWav("Miranda", "3")));
}

// Insert puts the line before the one at the insert position; past the end, at the end.
TEST_F(Mixing, InsertPutsTheLineAtTheChosenPlace)
{
    for (const auto& [character, file] : { std::pair { L"Miranda", L"1" }, { L"Stage Manager", L"1" },
             { L"Miranda", L"2" }, { L"Stage Manager", L"2" } })
        ASSERT_EQ(TextOf(data().AppendLineToMix(kScene, character, file)), "");
    // After the third line of the scene, the line at index 2.
    data().SetMixerInsertPosition(2 + 1);
    ASSERT_EQ(TextOf(data().InsertLineToMix(kScene, L"Miranda", L"3")), "");
    data().SetMixerInsertPosition(40);
    ASSERT_EQ(TextOf(data().InsertLineToMix(kScene, L"Stage Manager", L"1")), "");
    EXPECT_EQ(MixScene(kScene),
        (std::vector<std::string> {
            "Miranda/1", "Stage Manager/1", "Miranda/2", "Miranda/3", "Stage Manager/2", "Stage Manager/1" }));
}

// The lines of the mix played back: each gives its WAV and becomes the scene's mixed line;
// the counts are per scene and over the whole mix. No line, no scene or no mix file: none.
TEST_F(Mixing, MixedLinesArePlayedBackAndCounted)
{
    ASSERT_EQ(TextOf(data().AppendLineToMix(kScene, L"Miranda", L"1")), "");
    ASSERT_EQ(TextOf(data().AppendLineToMix(kScene, L"Stage Manager", L"2")), "");
    ASSERT_EQ(TextOf(data().AppendLineToMix(kOtherScene, L"Miranda", L"4")), "");

    Choose(kScene, L"Miranda");
    EXPECT_EQ(data().MixLineIndex(), 0);
    String path;
    ASSERT_TRUE(data().GetLineFromProvisionalMix(1, path));
    EXPECT_EQ(U(path), U(LineWav("StageManager", "2")));
    EXPECT_EQ(data().MixLineIndex(), 1);
    Choose(kOtherScene, L"Miranda");
    ASSERT_TRUE(data().GetLineFromProvisionalMix(0, path));
    EXPECT_EQ(U(path), U(LineWav("Miranda", "4")));

    const struct {
        const wchar_t* scene;
        int lines;
    } counts[] = { { kScene, 2 }, { kOtherScene, 1 }, { kLastScene, 0 }, { L"", 3 } };
    for (const auto& c : counts)
        EXPECT_EQ(data().GetNumbMixLinesFromXml(c.scene), c.lines) << U(c.scene);

    const struct {
        const wchar_t* scene;
        int index;
    } none[] = { { kScene, 2 }, { kScene, -1 }, { kLastScene, 0 }, { L"", 0 } };
    for (const auto& n : none) {
        Choose(n.scene, L"Miranda");
        EXPECT_FALSE(data().GetLineFromProvisionalMix(n.index, path)) << U(n.scene) << " " << n.index;
    }
    EXPECT_EQ(data().MixLineIndex(), -1) << "no scene chosen";

    std::filesystem::remove(U(data().MakeMixXMLFilepath()));
    Choose(kScene, L"Miranda");
    EXPECT_FALSE(data().GetLineFromProvisionalMix(0, path));
    EXPECT_EQ(data().GetNumbMixLinesFromXml(L""), 0);
}

// Removing the scene's mixed line: the next line takes its place, or, when it was the last,
// the one before becomes the mixed line.
TEST_F(Mixing, RemovingTheLastMixedLineStepsBack)
{
    for (const wchar_t* file : { L"1", L"2", L"3" })
        ASSERT_EQ(TextOf(data().AppendLineToMix(kScene, L"Miranda", file)), "");
    Choose(kScene, L"Miranda");
    String path;
    ASSERT_TRUE(data().GetLineFromProvisionalMix(2, path));
    data().RemoveCurrentMixLine();
    EXPECT_EQ(MixScene(kScene), (std::vector<std::string> { "Miranda/1", "Miranda/2" }));
    EXPECT_EQ(data().MixLineIndex(), 1);

    ASSERT_TRUE(data().GetLineFromProvisionalMix(0, path));
    data().RemoveCurrentMixLine();
    EXPECT_EQ(MixScene(kScene), (std::vector<std::string> { "Miranda/2" }));
    EXPECT_EQ(data().MixLineIndex(), 0);
}

// A line whose audio is not in the mix folder never enters the mix, by either way in.
TEST_F(Mixing, ALineWithoutItsAudioIsRefused)
{
    ASSERT_EQ(TextOf(data().AppendLineToMix(kScene, L"Miranda", L"1")), "");
    const std::string before = Bytes(data().MakeMixXMLFilepath());
    EXPECT_NE(TextOf(data().AppendLineToMix(kScene, L"Miranda", L"9")), "");
    data().SetMixerInsertPosition(0);
    EXPECT_NE(TextOf(data().InsertLineToMix(kScene, L"Stage Manager", L"3")), "");
    EXPECT_EQ(Bytes(data().MakeMixXMLFilepath()), before);
}

// A line whose audio went missing after it was mixed stops the packing with the error of
// its compression: no package is made, so nothing can go to the server.
TEST_F(Mixing, PackingStopsAtALineWithoutAudio)
{
    for (const auto& [character, file] :
        { std::pair { L"Miranda", L"1" }, { L"Stage Manager", L"1" }, { L"Miranda", L"2" } })
        ASSERT_EQ(TextOf(data().AppendLineToMix(kScene, character, file)), "");
    std::filesystem::remove(U(LineWav("StageManager", "1")));
    const std::string expected
        = TextOf(WavFile::Compress(LineWav("StageManager", "1"), FromUTF8((m_mix / "probe.wav").string())));
    ASSERT_NE(expected, "");

    EXPECT_EQ(TextOf(data().PackageAndSendMix()), expected);
    for (const char* name : { "compressed.wav", "transfer.tmp", "transfer.zip", "transfer.dat" })
        EXPECT_FALSE(std::filesystem::exists(m_mix / name)) << name;
    EXPECT_FALSE(m_harness.app().WaitPage().Running());
    EXPECT_FALSE(data().Uploading());
}

// Loading a production starts the mixer at its first screen, on the lines moved on in its
// file rather than those browsed before.
TEST_F(Mixing, LoadingTheProductionStartsTheMixerAfresh)
{
    Choose(kScene, L"Miranda");
    (void)data().CharacterLine(0);
    EXPECT_EQ(U(data().CharacterLine(1)), U(LineWav("Miranda", "2")));
    EXPECT_EQ(U(data().CharacterLine(1)), U(LineWav("Miranda", "3")));
    data().UpdateNextLinesFile(kScene, L"Miranda", 1);
    settings().Write(Settings::kApplication, L"CurrentMixerScreen", L"4");

    ASSERT_EQ(TextOf(data().LoadProduction(L"The Tempest")), "");
    EXPECT_EQ(U(settings().Get(Settings::kApplication, L"CurrentMixerScreen", String())), "0");
    EXPECT_EQ(U(data().CharacterLine(0)), U(LineWav("Miranda", "2")));
}

} // namespace
