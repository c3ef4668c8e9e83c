#pragma once

#include "foundation/CritSection.h"
#include "foundation/ErrorInfo.h"
#include "speech/CollectingSpeechPlayback.h"
#include "speech/platform/SpeechClassDelegate.h"

#include <span>
#include <string>
#include <string_view>

namespace Orvex {

class SpeechPlaybackInterface;

// The bridge to the synthesiser: the one process-wide instance (Shared) owns espeak-ng,
// which it starts on first use to synthesise into memory, 16-bit mono samples at 22050
// Hz, and hands each utterance's samples to its playback.
//
// The application sets a DeckSpeechPlayback, which plays them on the speaker the user
// chose; until a playback is set they go to a CollectingSpeechPlayback, which keeps them
// and plays nothing.
//
// Any thread may call it; the calls are serialised, because espeak-ng is not thread-safe.
// Only the shared instance starts espeak-ng; subclasses (test fakes) override both
// operations and never start it.
class SpeechClass {
public:
    static constexpr int kSampleRate = 22050;

    static SpeechClass& Shared();
    virtual ~SpeechClass();

    SpeechClass(const SpeechClass&) = delete;
    SpeechClass& operator=(const SpeechClass&) = delete;

    // Synthesises the UTF-8 text with the voice of that identifier and hands the samples,
    // followed by `postDelayMs` of silence, to the playback; returns once they are handed
    // over, without waiting for them to be heard. An empty identifier means espeak-ng's
    // default voice; an identifier it does not know is logged and the default voice used.
    // `rate` runs from 0 to 200 (100 is the normal rate), `volume` from 0 to 100 (full);
    // the pitch is always espeak-ng's lowest.
    [[nodiscard]] virtual ErrorInfo* Speak(
        const char* text, const char* voiceIdentifier, int rate, int volume, int postDelayMs);

    // Writes into `answer` (`answerSize` bytes, terminator included) one UTF-8 text with,
    // for each installed voice that speaks the language code, in espeak-ng's order: '"',
    // the voice identifier, ',', the display name, '"'. espeak-ng has no quality grades,
    // so no quality suffix is ever added. No voices gives an empty text. An answer that
    // does not fit is cut after its last whole item.
    virtual void GetVoiceNamesForCode(const char* languageCode, char* answer, int answerSize);

    // Whether espeak-ng can load the voice of that identifier.
    virtual bool HasVoice(const char* voiceIdentifier);

    // Where utterances go from now on (borrowed; it must outlive its use); null goes back
    // to the collecting playback.
    void SetPlayback(SpeechPlaybackInterface* playback);
    const CollectingSpeechPlayback& DefaultPlayback() const { return m_collector; }
    // Borrowed; null goes back to the logging delegate.
    void SetDelegate(SpeechClassDelegate* delegate);

    // Whether a voice whose espeak-ng language tags are `voiceTags` speaks the language code
    // ("en-GB"), ignoring case. A tag speaks the code when it equals it or extends it
    // ("en-gb-x-rp"), or when its region is a group of regions that holds the code's region
    // ("es-419", Latin America, speaks "es-AR"). A voice tagged with a bare language and no
    // region of it ("de") speaks the country of the same letters ("de-DE").
    static bool TagsSpeakCode(std::span<const std::string> voiceTags, std::string_view languageCode);
    // The espeak-ng rate in words a minute for a rate of 0 to 200: 80 at 0, 175 (its
    // normal rate) at 100, 450 at 200, linear in between; out-of-range rates are clamped.
    static int SynthesiserRate(int rate);

protected:
    SpeechClass();

private:
    [[nodiscard]] ErrorInfo* EnsureSynthesiser();

    CritSection m_section { "SpeechClass :: synthSection" };
    bool m_started = false;
    CollectingSpeechPlayback m_collector;
    SpeechPlaybackInterface* m_playback = &m_collector;
    SpeechClassDelegate m_loggingDelegate;
    SpeechClassDelegate* m_delegate = &m_loggingDelegate;
};

} // namespace Orvex
