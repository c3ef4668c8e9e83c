/*
 * Drives espeak-ng in synchronous mode. The shared instance starts it lazily, points its synthesis
 * callback at a per-call sample vector, and hands each finished utterance plus trailing silence to
 * the current playback. Speak, the voice queries and the setters all hold m_section, so
 * espeak-ng's global voice and parameters are never touched by two threads at once. Voice listing
 * matches each voice's language tags against a code, including the UN M.49 region groups, and
 * packs the matches into quoted items for TTSImp to parse.
 */
#include "speech/platform/SpeechClass.h"

#include "foundation/ErrorLog.h"
#include "speech/SpeechPlaybackInterface.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace Orvex {

namespace {

    // Passed as espeakPITCH on every Speak, so every utterance uses the bottom of the pitch range.
    constexpr int kLowestPitch = 0;
    // espeak-ng's voice when none is named: English.
    constexpr const char* kDefaultVoice = "en";

    // The regions inside the UN M.49 groups that espeak-ng uses as regions of its voices:
    // 419 (Latin America and the Caribbean) and 029 (the Caribbean).
    constexpr std::string_view kLatinAmerica[] = { "ar", "bo", "br", "bs", "bz", "cl", "co", "cr", "cu", "do", "ec",
        "gt", "hn", "ht", "jm", "mx", "ni", "pa", "pe", "pr", "py", "sv", "tt", "uy", "ve" };
    constexpr std::string_view kCaribbean[] = { "bb", "bs", "cu", "do", "ht", "jm", "pr", "tt" };

    // Bytes pass through unsigned char so values above 127 are valid for std::tolower; tags and
    // codes are compared only after this, so "en-GB" and "en-gb" match.
    std::string Lower(std::string_view text)
    {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower;
    }

    // Only the two group codes in the tables hold anything, and any other region part such as "gb"
    // holds nothing. For example, "029" with "jm" is true but with "au" is false.
    bool GroupHolds(std::string_view group, std::string_view region)
    {
        auto holds = [&](std::span<const std::string_view> members) {
            return std::find(members.begin(), members.end(), region) != members.end();
        };
        if (group == "419")
            return holds(kLatinAmerica);
        if (group == "029")
            return holds(kCaribbean);
        return false;
    }

    bool StartsWith(std::string_view text, std::string_view prefix)
    {
        return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
    }

    // The tags of an espeak-ng voice: its `languages` field is a list of a priority byte
    // followed by a NUL-terminated tag, ended by a 0 priority.
    std::vector<std::string> TagsOf(const espeak_VOICE& voice)
    {
        std::vector<std::string> tags;
        // A null pointer or a first priority byte of 0 yields no tags. Each step skips the
        // priority byte, reads the tag to its NUL, and moves past that NUL to the next priority
        // byte.
        for (const char* at = voice.languages; at && *at != 0;) {
            const char* tag = at + 1;
            tags.emplace_back(tag);
            at = tag + std::strlen(tag) + 1;
        }
        return tags;
    }

    // The identifier and name go between quotes and are split at the first comma, so an
    // identifier holding either cannot be offered, and a quote in a name is replaced.
    bool CanQuote(const char* identifier) { return !std::strpbrk(identifier, ",\""); }

    // A null name becomes an empty display name. Quotes become apostrophes so a name cannot close
    // its item early.
    std::string DisplayNameOf(const char* name)
    {
        std::string display(name ? name : "");
        std::replace(display.begin(), display.end(), '"', '\'');
        return display;
    }

    // Runs inside espeak_Synth on the calling thread. user_data is the address of Speak's local
    // vector, so each block is appended to that utterance; returning 0 lets synthesis continue.
    int SynthCallback(short* samples, int count, espeak_EVENT* events)
    {
        if (samples && count > 0 && events && events->user_data)
            static_cast<std::vector<short>*>(events->user_data)
                ->insert(static_cast<std::vector<short>*>(events->user_data)->end(), samples, samples + count);
        return 0;
    }

} // namespace

SpeechClass& SpeechClass::Shared()
{
    // Built on first call and destroyed at exit, when the destructor terminates espeak-ng if this
    // instance started it.
    static SpeechClass shared;
    return shared;
}

SpeechClass::SpeechClass() = default;

SpeechClass::~SpeechClass()
{
    // Only the shared instance can set m_started, so subclass fakes never call espeak_Terminate.
    if (m_started)
        espeak_Terminate();
}

ErrorInfo* SpeechClass::EnsureSynthesiser()
{
    // m_started is set only after full success, so a failed start is retried on the next call.
    if (m_started)
        return nullptr;
    // espeak-ng's state is global to the process: one instance alone may own it.
    if (this != &Shared())
        return MakeError(L"Speech synthesiser belongs to the shared bridge");
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    // Samples are always handed on as kSampleRate, so any other rate is refused. A positive rate
    // means espeak-ng did start, so it is terminated before the error returns.
    if (rate != kSampleRate) {
        if (rate > 0)
            espeak_Terminate();
        return MakeError(L"Speech synthesiser could not start:", rate);
    }
    espeak_SetSynthCallback(&SynthCallback);
    m_started = true;
    return nullptr;
}

int SpeechClass::SynthesiserRate(int rate)
{
    // Two linear pieces meet at the normal rate and use integer division. Rate 50 gives 80 + 95 *
    // 50 / 100 = 127, and rate 150 gives 175 + 275 * 50 / 100 = 312.
    const int clamped = std::clamp(rate, 0, 200);
    if (clamped <= 100)
        return espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * clamped / 100;
    return espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * (clamped - 100) / 100;
}

bool SpeechClass::TagsSpeakCode(std::span<const std::string> voiceTags, std::string_view languageCode)
{
    // Splits at the first dash, so "es-AR" becomes code "es-ar", language "es" and region "ar". A
    // code with no dash gets an empty region.
    const std::string code = Lower(languageCode);
    const std::size_t dash = code.find('-');
    const std::string language = code.substr(0, dash);
    const std::string region = dash == std::string::npos ? std::string() : code.substr(dash + 1);
    bool bareLanguage = false;
    bool languageHasRegion = false;
    for (const std::string& each : voiceTags) {
        const std::string tag = Lower(each);
        // The trailing dash accepts extensions like "en-gb-x-rp" but not a tag that merely begins
        // with the same letters.
        if (tag == code || StartsWith(tag, code + "-"))
            return true;
        if (tag == language)
            bareLanguage = true;
        else if (StartsWith(tag, language + "-")) {
            languageHasRegion = true;
            const std::string rest = tag.substr(language.size() + 1);
            if (GroupHolds(rest.substr(0, rest.find('-')), region))
                return true;
        }
    }
    // With tags {"de"}, "de-DE" is true because region equals language, but "de-CH" is false. With
    // {"en-gb","en"}, "en-US" is false because the regional tag blocks this rule.
    return bareLanguage && !languageHasRegion && region == language;
}

ErrorInfo* SpeechClass::Speak(const char* text, const char* voiceIdentifier, int rate, int volume, int postDelayMs)
{
    // Held through synthesis and the hand-over, so utterances from several threads are synthesised
    // strictly one after another.
    CritSectionLock lock(&m_section);
    ORVEX_TRY(EnsureSynthesiser());
    const bool named = voiceIdentifier && *voiceIdentifier;
    // An empty identifier goes straight to the default voice without logging. A named voice that
    // fails to load is logged, not returned, so the utterance is still spoken.
    if (!named || espeak_SetVoiceByName(voiceIdentifier) != EE_OK) {
        if (named) {
            ErrorInfo* missing = MakeError(L"Speech voice not found:", DecodeFromUTF8(voiceIdentifier));
            LogAndResetError(missing);
        }
        if (espeak_SetVoiceByName(kDefaultVoice) != EE_OK)
            return MakeError(L"Speech default voice not found");
    }
    // These settings are global to espeak-ng and may have been changed by the previous call, so
    // they are set every time.
    espeak_SetParameter(espeakRATE, SynthesiserRate(rate), 0);
    espeak_SetParameter(espeakVOLUME, std::clamp(volume, 0, 100), 0);
    espeak_SetParameter(espeakPITCH, kLowestPitch, 0);

    m_delegate->DidStartSpeechUtterance();
    std::vector<short> samples;
    const char* utf8 = text ? text : "";
    // Synchronous output means this returns only after the callback has filled `samples`. The size
    // counts the terminator, and &samples is the user_data the callback appends to.
    const espeak_ERROR result
        = espeak_Synth(utf8, std::strlen(utf8) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
    if (result != EE_OK)
        return MakeError(L"Speech synthesis failed:", static_cast<int>(result));
    // Negative delays count as zero; for example, 200 ms gives 200 * 22050 / 1000 = 4410 zero
    // samples.
    const long silence = static_cast<long>(std::max(postDelayMs, 0)) * kSampleRate / 1000;
    samples.insert(samples.end(), static_cast<std::size_t>(silence), 0);
    // The pointer is into a local vector, so the playback must copy whatever it keeps before
    // returning. An empty utterance is not handed over.
    if (!samples.empty())
        m_playback->PlaySpeech(samples.data(), samples.size(), kSampleRate);
    m_delegate->DidFinishSpeechUtterance();
    return nullptr;
}

void SpeechClass::GetVoiceNamesForCode(const char* languageCode, char* answer, int answerSize)
{
    if (!answer || answerSize <= 0)
        return;
    // Cleared before anything else, so every early return below leaves a valid empty text.
    answer[0] = 0;
    if (!languageCode)
        return;
    CritSectionLock lock(&m_section);
    if (ErrorInfo* error = EnsureSynthesiser()) {
        LogAndResetError(error);
        return;
    }
    // Asked with no voice to match, espeak-ng lists every voice but the variants and the
    // MBROLA voices, which need a separate synthesiser not installed with espeak-ng.
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    std::string text;
    for (; voices && *voices; ++voices) {
        const espeak_VOICE& voice = **voices;
        // Skips voices with no identifier, with a comma or quote in the identifier, or whose tags
        // do not speak the code.
        if (!voice.identifier || !CanQuote(voice.identifier) || !TagsSpeakCode(TagsOf(voice), languageCode))
            continue;
        const std::string item = "\"" + std::string(voice.identifier) + "," + DisplayNameOf(voice.name) + "\"";
        // Stops at the first item that does not fit with the terminator, so the answer is always a
        // prefix of the full list. With answerSize 10 and a 12-byte first item, the answer is
        // empty.
        if (text.size() + item.size() + 1 > static_cast<std::size_t>(answerSize))
            break;
        text += item;
    }
    // text.size() + 1 never exceeds answerSize, because each append was checked against it.
    std::memcpy(answer, text.c_str(), text.size() + 1);
}

bool SpeechClass::HasVoice(const char* voiceIdentifier)
{
    CritSectionLock lock(&m_section);
    if (ErrorInfo* error = EnsureSynthesiser()) {
        LogAndResetError(error);
        return false;
    }
    // Loading is the only test espeak-ng offers; Speak chooses its voice again each time.
    return voiceIdentifier && *voiceIdentifier && espeak_SetVoiceByName(voiceIdentifier) == EE_OK;
}

void SpeechClass::SetPlayback(SpeechPlaybackInterface* playback)
{
    CritSectionLock lock(&m_section);
    // Null restores the built-in collector, which lives as long as this object, so a playback
    // about to be destroyed can be detached.
    m_playback = playback ? playback : &m_collector;
}

void SpeechClass::SetDelegate(SpeechClassDelegate* delegate)
{
    CritSectionLock lock(&m_section);
    m_delegate = delegate ? delegate : &m_loggingDelegate;
}

} // namespace Orvex
