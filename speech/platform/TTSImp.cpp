/*
 * Turns the bridge's quoted voice lists into sorted VoiceInfo rows, making one bridge query per
 * regional variant of the language. Speak is forwarded to the bridge with the text and the chosen
 * voice identifier encoded as UTF-8. The identifier is read and written under m_voiceSection
 * because SetVoice and Speak can run on different threads.
 */
#include "speech/platform/TTSImp.h"

#include "foundation/ParsableText.h"
#include "speech/VoiceRegions.h"
#include "speech/platform/SpeechClass.h"

#include <vector>

namespace Orvex {

namespace {

    // Linear scan by key, so the first voice seen for a region and display name is the one kept.
    bool HasKey(const VArray<TTSImpInterface::VoiceInfo>& voices, const String& key)
    {
        for (const TTSImpInterface::VoiceInfo& voice : voices) {
            if (voice.Key() == key)
                return true;
        }
        return false;
    }

} // namespace

TTSImp::TTSImp(String language, SpeechClass* bridge)
    : m_language(language)
    , m_bridge(bridge)
{
}

void TTSImp::SetVoice(const VoiceInfo& voice)
{
    CritSectionLock lock(&m_voiceSection);
    m_voiceIdentifier = voice.identifier;
}

String TTSImp::VoiceIdentifier() const
{
    CritSectionLock lock(&m_voiceSection);
    return m_voiceIdentifier;
}

ErrorInfo* TTSImp::Speak(String text, int rate, int volume, int postDelayMs)
{
    const std::string utf8Text = ToUTF8(text);
    const std::string utf8Voice = ToUTF8(VoiceIdentifier());
    return m_bridge->Speak(utf8Text.c_str(), utf8Voice.c_str(), rate, volume, postDelayMs);
}

VArray<TTSImpInterface::VoiceInfo> TTSImp::GetAvailableVoices(String language)
{
    VArray<VoiceInfo> voices;
    // One buffer is reused for every row. Its first byte is cleared before each call so a bridge
    // that writes nothing reads as no voices, and its last byte is forced to 0 so decoding stays
    // inside the buffer.
    std::vector<char> answer(kAnswerBufferSize);
    for (const VoiceRegion& row : VoiceRegionsOf(language)) {
        answer[0] = 0;
        m_bridge->GetVoiceNamesForCode(ToUTF8(row.languageCode).c_str(), answer.data(), kAnswerBufferSize);
        answer.back() = 0;
        const String text = DecodeFromUTF8(answer.data());
        if (text.IsEmpty())
            continue;
        ParsableText items(text);
        items.quotesGroup = true;
        String item;
        while (items.GetNextElem(&item)) {
            // Splits at the first comma, since identifiers never hold one but names may.
            // "us/a,Alpha, the first" gives identifier "us/a" and name "Alpha, the first"; an item
            // with no comma is skipped.
            const long comma = item.Find(L",");
            if (comma < 0)
                continue;
            const auto at = static_cast<unsigned long>(comma);
            VoiceInfo voice { row.regionName, row.languageCode, item.Left(at), item.Mid(at + 1) };
            // The earliest voice wins on a duplicate key, so of "au/x,Xray" and "au/y,Xray" only
            // au/x is listed.
            if (!HasKey(voices, voice.Key()))
                voices.AddWithSort(voice);
        }
    }
    return voices;
}

std::unique_ptr<TTSImpInterface> MakeTTSImp(String language)
{
    return std::make_unique<TTSImp>(language, &SpeechClass::Shared());
}

} // namespace Orvex
