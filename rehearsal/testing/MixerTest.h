#pragma once

// An application test of the director's mixer against the real server: the mixer's pages
// driven as the web view submits them, over the recordings of two members collected by
// the director (MemberRecordingTest::CollectTwoRoles).
#include "rehearsal/testing/MemberRecordingTest.h"

#include "audio/wav/WavFile.h"
#include "foundation/XML.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvex::Testing {

inline const wchar_t* const kSelection = L"value=\"mixaudioselection.htm\"";
inline const wchar_t* const kCharacterMenu = L"value=\"mixcharacterselection.htm\"";
inline const wchar_t* const kInsertMenu = L"name=\"editing\" value=\"yes\"";
inline const wchar_t* const kLineMixer = L"value=\"mixspokenline.htm\"";
inline const wchar_t* const kMixedLines = L"value=\"mixplaylines.htm\"";

using Line = std::pair<std::string, std::string>;

// The lines of a scene in a mix file: character and line file, by attribute position.
inline std::vector<Line> MixedLines(const std::filesystem::path& file, const wchar_t* scene)
{
    std::vector<Line> lines;
    XML mix(L"mix");
    if (ErrorInfo* error = mix.ReadFile(FromUTF8(file.string()))) {
        delete error;
        return lines;
    }
    XMLTag* scenes = mix.GetRoot()->FindNestedTag(L"Scenes");
    XMLTag* found = scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
    for (unsigned long i = 0; found && i < found->GetNestedCount(); ++i) {
        XMLTag* line = found->GetNestedTag(i);
        lines.emplace_back(ToUTF8(line->GetAttrValue(0)), ToUTF8(line->GetAttrValue(1)));
    }
    return lines;
}

class MixerTest : public MemberRecordingTest {
protected:
    // A decision on a mixer page, and the page after it that holds `text`.
    std::optional<HeadlessProxyAppImp::Page> Mix(
        const wchar_t* page, const String& decision, const wchar_t* text, Fields fields = {})
    {
        fields.emplace_back(L"Decision", decision);
        return Submit(L"audioactions_placeholder.htm", page, fields, text);
    }

    // A playback decision of the mixed lines: the page stays. The form queue handles it
    // before the decisions that follow.
    void Play(const wchar_t* decision)
    {
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"audioactions_placeholder.htm", L"mixplaylines.htm", { { L"Decision", decision } }));
    }

    // The character speaks next: his line offered is played and then taken.
    void Take(const wchar_t* character)
    {
        ASSERT_TRUE(Mix(L"mixcharacterselection.htm", character, L"value=\"Use Line\"")) << ToUTF8(character);
        ASSERT_TRUE(Mix(L"mixspokenline.htm", L"Use Line", kCharacterMenu));
    }

    // The samples of a line in the director's mix folder (none when it cannot be read).
    std::vector<short> MixedLineAudio(const Line& line) const
    {
        const std::string name = ToUTF8(m_productionCode) + "_" + line.first + "_" + line.second + ".wav";
        WavFile wav(1, 16000);
        if (ErrorInfo* error = wav.ReadIn(FromUTF8((MixFolder() / name).string()))) {
            delete error;
            return {};
        }
        std::vector<short> samples(wav.Frames());
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = wav.SampleAt(i);
        return samples;
    }

    std::filesystem::path MixFolder() const { return m_harness->UserData() / "Mixings" / ToUTF8(m_productionCode); }
    std::filesystem::path MixFile() const { return MixFolder() / (ToUTF8(m_productionCode) + "_mix.xml"); }
};

} // namespace Orvex::Testing
