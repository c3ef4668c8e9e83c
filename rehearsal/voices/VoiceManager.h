#pragma once

#include "foundation/CritSection.h"
#include "foundation/Map.h"
#include "foundation/String.h"

#include <atomic>
#include <memory>

class AppServices;
class Languages;

namespace Orvex {
class TTS;
}

// The prompt voice: one speaking service per language, made on first use, the member's
// choice of voice per language (kept in the settings as language + "Voice"), the voice
// screens and the test phrase. Owned by the application, which it must not outlive; it
// starts the speech service and ends it. Called from the form queue thread and, to speak
// character names, from the player's audio thread.
class VoiceManager {
public:
    VoiceManager(AppServices& app, const Languages& languages);
    ~VoiceManager();

    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    // While set, start-up does not look for voices.
    void SetSkippingVoices(bool skipping) { m_skippingVoices = skipping; }
    bool SkippingVoices() const { return m_skippingVoices; }

    // The language's speaking service with the chosen voice (the first installed one when
    // the choice is missing or no longer installed, which then becomes the choice).
    Orvex::TTS* GetSpeakerForLanguage(Orvex::String language);
    // The stored voice key of the language; empty when none.
    Orvex::String GetChoiceForLanguage(Orvex::String language);
    void StoreVoiceChoiceForLanguage(Orvex::String key, Orvex::String language);
    // Speaks the language's test phrase; returns once it has been spoken.
    void PlayVoiceChoiceTestPhrase(Orvex::String language);
    void SpeakVoiceChoiceCharacterName(Orvex::String name, Orvex::String language);
    // True when the language has voices (start-up stops skipping from then on); otherwise
    // `page` receives the voices-needed page.
    bool TestForInstalledVoices(Orvex::String language, Orvex::String& page);
    // Whether the native language has voices and a choice: otherwise the voice page or
    // the voices-needed page is shown and the answer is false.
    bool VoicesInstalled();
    // The voice page of the language: its voices with the choice selected, or the
    // no-voices page.
    void ShowVoiceChoiceScreen(Orvex::String language);

    // The test phrase of a language ("I speak your language."); empty for others.
    static Orvex::String TestPhrase(const Orvex::String& language);

private:
    AppServices& m_app;
    const Languages& m_languages;
    std::atomic<bool> m_skippingVoices { true };
    Orvex::CritSection m_section { "VoiceManager :: speakers" };
    Orvex::Map<std::shared_ptr<Orvex::TTS>, Orvex::String> m_speakers { "theSpkrs" };
};
