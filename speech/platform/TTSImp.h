#pragma once

#include "foundation/CritSection.h"
#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <memory>

namespace Orvex {

class SpeechClass;

// What a TTS asks of the synthesiser under it; a test may pass its own.
class TTSImpInterface {
public:
    // One installed voice as offered for one regional variant of a language.
    struct VoiceInfo {
        String regionName;
        String languageCode;
        String identifier;
        String displayName;

        // The stable key the user's choice is kept under: region name + "," + display name.
        String Key() const { return regionName + L"," + displayName; }

        // Lists of voices are sorted by region name, then display name.
        friend bool operator<(const VoiceInfo& a, const VoiceInfo& b)
        {
            if (a.regionName != b.regionName)
                return a.regionName < b.regionName;
            return a.displayName < b.displayName;
        }
        friend bool operator==(const VoiceInfo& a, const VoiceInfo& b)
        {
            return a.regionName == b.regionName && a.languageCode == b.languageCode && a.identifier == b.identifier
                && a.displayName == b.displayName;
        }
    };

    virtual ~TTSImpInterface() = default;

    // Keeps the voice's identifier for the following utterances.
    virtual void SetVoice(const VoiceInfo& voice) = 0;
    // Hands the text to the synthesiser and returns without waiting for it to be heard.
    [[nodiscard]] virtual ErrorInfo* Speak(String text, int rate, int volume, int postDelayMs) = 0;
    // The installed voices of every regional variant of the language, sorted, one per key.
    virtual VArray<VoiceInfo> GetAvailableVoices(String language) = 0;
};

// A language's voices and speaking through the speech bridge. SetVoice and Speak may be
// called from different threads.
class TTSImp final : public TTSImpInterface {
public:
    static constexpr int kAnswerBufferSize = 4096;

    // `bridge` is borrowed and must outlive the TTSImp.
    TTSImp(String language, SpeechClass* bridge);

    TTSImp(const TTSImp&) = delete;
    TTSImp& operator=(const TTSImp&) = delete;

    void SetVoice(const VoiceInfo& voice) override;
    // Encodes the text and the chosen voice's identifier (empty: the bridge's default
    // voice) as UTF-8 for the bridge.
    [[nodiscard]] ErrorInfo* Speak(String text, int rate, int volume, int postDelayMs) override;
    // Asks the bridge for the voices of each regional variant's language code.
    VArray<VoiceInfo> GetAvailableVoices(String language) override;

    const String& Language() const { return m_language; }
    String VoiceIdentifier() const;

private:
    const String m_language;
    SpeechClass* const m_bridge;
    mutable CritSection m_voiceSection { "TTSImp :: voiceSection" };
    String m_voiceIdentifier;
};

// A TTSImp over the shared speech bridge.
std::unique_ptr<TTSImpInterface> MakeTTSImp(String language);

} // namespace Orvex
