/*
 * Tests the speech stack from the speaking-time estimate and region table down to real espeak-ng
 * synthesis. It covers TTSImp's parsing of a fake bridge's answers, the TTS voice map, and the
 * speech thread's queue through fake implementations. The fakes append to one History so order can
 * be checked across threads, and Signals gives named events that gate fake utterances and report
 * their arrival. Tests over the real bridge swap in a RecordingPlayback, while the SpeechTest
 * fixture starts speech for each test and detaches everything before terminating it.
 */
#include "foundation/Event.h"
#include "foundation/testing/EventWaits.h"
#include "foundation/testing/FailingThreadImp.h"
#include "speech/CollectingSpeechPlayback.h"
#include "speech/TTS.h"
#include "speech/VoiceRegions.h"
#include "speech/platform/SpeechClass.h"
#include "speech/platform/TTSImp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Orvex::Testing {
namespace {

    using VoiceInfo = TTS::VoiceInfo;

    std::string Narrow(const String& text) { return ToUTF8(text); }

    // ---------------------------------------------------------------------------------
    // Fakes.

    // The order in which things happened, across threads.
    class History {
    public:
        // Appends under the mutex, so list order is the order in which threads reached Add.
        void Add(std::string entry)
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        // Returns a copy, so a test can inspect it while speaker threads keep adding.
        std::vector<std::string> Entries() const
        {
            std::lock_guard lock(m_mutex);
            return m_entries;
        }
        // Index of the first entry equal to `entry`, or -1.
        long IndexOf(const std::string& entry) const
        {
            std::lock_guard lock(m_mutex);
            auto found = std::find(m_entries.begin(), m_entries.end(), entry);
            // Only the first match counts, so a repeated entry is placed by where it first
            // appeared.
            return found == m_entries.end() ? -1 : static_cast<long>(found - m_entries.begin());
        }
        bool Contains(const std::string& entry) const { return IndexOf(entry) >= 0; }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::string> m_entries;
    };

    // One event per name, made on first use and kept until the test ends.
    class Signals {
    public:
        // Creation and lookup share the lock, so two threads naming one signal get the same Event.
        // Entries are never removed, so returned references last for the whole test.
        Event& operator[](const std::string& name)
        {
            std::lock_guard lock(m_mutex);
            auto& slot = m_events[name];
            if (!slot)
                slot = std::make_unique<Event>(true);
            return *slot;
        }

    private:
        std::mutex m_mutex;
        std::map<std::string, std::unique_ptr<Event>> m_events;
    };

    // A synthesiser that records what it is given. An utterance whose text is gated waits
    // inside Speak, on the speech thread, until the test opens its gate.
    class FakeImp final : public TTSImpInterface {
    public:
        struct Call {
            std::string text;
            int rate;
            int volume;
            int postDelayMs;
        };

        FakeImp(History& history, Signals& signals)
            : m_history(history)
            , m_signals(signals)
        {
        }

        // Must be called before the text is spoken; a gated Speak then blocks until "open <text>"
        // is set.
        void Gate(const std::string& text)
        {
            std::lock_guard lock(m_mutex);
            m_gated.insert(text);
        }

        void SetVoice(const VoiceInfo& voice) override
        {
            std::lock_guard lock(m_mutex);
            chosen.push_back(voice);
        }

        // Counts how many calls are inside at once, so a maxInside above 1 would show two
        // utterances handed over together. "entered <text>" tells the test the speech thread is
        // now busy with this text.
        ErrorInfo* Speak(String text, int rate, int volume, int postDelayMs) override
        {
            const std::string narrow = Narrow(text);
            bool gated = false;
            {
                std::lock_guard lock(m_mutex);
                calls.push_back({ narrow, rate, volume, postDelayMs });
                gated = m_gated.count(narrow) > 0;
                maxInside = std::max(maxInside, ++m_inside);
            }
            m_history.Add("enter " + narrow);
            m_signals["entered " + narrow].Set();
            if (gated)
                WaitFor(m_signals["open " + narrow]);
            m_history.Add("handed " + narrow);
            {
                std::lock_guard lock(m_mutex);
                --m_inside;
            }
            // The error comes only after the call is recorded and the history shows it handed.
            return failing ? MakeError(L"Fake synthesiser failed") : nullptr;
        }

        // Only "Testish" has voices. Every request is counted, so tests can tell a refresh from a
        // read of the stored list.
        VArray<VoiceInfo> GetAvailableVoices(String language) override
        {
            std::lock_guard lock(m_mutex);
            ++voiceRequests;
            VArray<VoiceInfo> copy;
            if (language == L"Testish")
                copy = voices;
            return copy;
        }

        std::vector<Call> Calls()
        {
            std::lock_guard lock(m_mutex);
            return calls;
        }

        // calls is written on the speech thread, so tests read it through Calls().
        std::vector<Call> calls;
        std::vector<VoiceInfo> chosen;
        VArray<VoiceInfo> voices;
        int voiceRequests = 0;
        int maxInside = 0;
        bool failing = false;

    private:
        History& m_history;
        Signals& m_signals;
        std::mutex m_mutex;
        std::set<std::string> m_gated;
        int m_inside = 0;
    };

    // A TTS whose wait for the speaking time is recorded, and optionally also performed.
    class ObservedTTS final : public TTS {
    public:
        ObservedTTS(String language, std::unique_ptr<TTSImpInterface> imp, History& history, bool reallyWait)
            : TTS(language, std::move(imp))
            , m_history(history)
            , m_reallyWait(reallyWait)
        {
        }
        // Takes only the language; the tests using this constructor speak through the shared
        // espeak-ng bridge.
        explicit ObservedTTS(String language, History& history, bool reallyWait)
            : TTS(language)
            , m_history(history)
            , m_reallyWait(reallyWait)
        {
        }

        // Two callers of one TTS may wait at the same time.
        std::vector<int> Waits()
        {
            std::lock_guard lock(m_mutex);
            return m_waits;
        }

    protected:
        // Records each wait both in the list and in the history as "wait <language> <ms>", so it
        // can be placed against hand-overs. The base wait runs only when reallyWait is set.
        void WaitForSpeakingTime(int ms) override
        {
            {
                std::lock_guard lock(m_mutex);
                m_waits.push_back(ms);
            }
            m_history.Add("wait " + Narrow(Language()) + " " + std::to_string(ms));
            if (m_reallyWait)
                TTS::WaitForSpeakingTime(ms);
        }

    private:
        History& m_history;
        bool m_reallyWait;
        std::mutex m_mutex;
        std::vector<int> m_waits;
    };

    // A playback that records each utterance in the history before keeping it.
    class RecordingPlayback final : public SpeechPlaybackInterface {
    public:
        explicit RecordingPlayback(History& history)
            : m_history(history)
        {
        }

        // The pointer is valid only during the call, so the samples are copied. The history entry
        // is added under the same lock, so entry order matches utterance order.
        void PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate) override
        {
            std::lock_guard lock(m_mutex);
            m_history.Add("playback " + std::to_string(sampleCount));
            utterances.emplace_back(samples, samples + sampleCount);
            rates.push_back(sampleRate);
        }

        std::vector<std::vector<short>> Utterances()
        {
            std::lock_guard lock(m_mutex);
            return utterances;
        }
        std::vector<int> Rates()
        {
            std::lock_guard lock(m_mutex);
            return rates;
        }

    private:
        History& m_history;
        std::mutex m_mutex;
        std::vector<std::vector<short>> utterances;
        std::vector<int> rates;
    };

    // A bridge with canned answers per language code, recording what it is asked to say.
    class FakeBridge final : public SpeechClass {
    public:
        // Records instead of speaking and never starts espeak-ng.
        ErrorInfo* Speak(const char* text, const char* voice, int rate, int volume, int postDelayMs) override
        {
            spoken.push_back({ text, voice, rate, volume, postDelayMs });
            return nullptr;
        }
        // Writes the canned answer for the code, or an empty text, cut to answerSize - 1 bytes and
        // always terminated. sizes and codes record each query in order.
        void GetVoiceNamesForCode(const char* code, char* answer, int answerSize) override
        {
            sizes.push_back(answerSize);
            codes.emplace_back(code);
            const std::string text = answers.count(code) ? answers[code] : std::string();
            std::strncpy(answer, text.c_str(), static_cast<std::size_t>(answerSize) - 1);
            answer[answerSize - 1] = 0;
        }

        struct Spoken {
            std::string text;
            std::string voice;
            int rate;
            int volume;
            int postDelayMs;
        };
        std::map<std::string, std::string> answers;
        std::vector<std::string> codes;
        std::vector<int> sizes;
        std::vector<Spoken> spoken;
    };

    // Runs a Speak on its own thread and tells when it has returned.
    class SpeakerThread {
    public:
        // text is captured by value because the constructor's parameter ends while the thread runs
        // on. returned is set only after Speak has come back.
        SpeakerThread(TTS& tts, std::string text, History& history)
            : m_thread([&tts, text, &history, this] {
                tts.Speak(FromUTF8(text), 100, 100);
                history.Add("returned " + text);
                returned.Set();
            })
        {
        }
        // Joining here means leaving a SpeakerThread's scope waits for its Speak to finish.
        ~SpeakerThread()
        {
            if (m_thread.joinable())
                m_thread.join();
        }

        // Declared before m_thread, so it is constructed before the thread that sets it starts.
        Event returned { true };

    private:
        std::thread m_thread;
    };

    double Rms(const std::vector<short>& samples)
    {
        double sum = 0;
        for (short s : samples)
            sum += static_cast<double>(s) * s;
        // An empty vector gives 0 instead of dividing by zero.
        return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    }

    int Peak(const std::vector<short>& samples)
    {
        int peak = 0;
        for (short s : samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    }

    // Every test starts and ends with speech initialised, its thread running.
    class SpeechTest : public ::testing::Test {
    protected:
        void SetUp() override { InitialiseSpeech(); }
        // The queued Event and the playback are locals of the test, so both are detached before
        // speech is terminated.
        void TearDown() override
        {
            SetUtteranceQueuedNotification(nullptr);
            SpeechClass::Shared().SetPlayback(nullptr);
            TerminateSpeech();
        }

        std::unique_ptr<FakeImp> MakeFake() { return std::make_unique<FakeImp>(history, signals); }

        History history;
        Signals signals;
    };

    // ---------------------------------------------------------------------------------
    // Speaking-time estimate.

    TEST(SpeakingTimeTest, EmptyTextWaitsExactlyTheMinimum)
    {
        EXPECT_EQ(900, TTS::EstimateSpeakingTime(L"", 100, 100, 100));
        EXPECT_EQ(900, TTS::EstimateSpeakingTime(L"   ", 100, 100, 100));
    }

    TEST(SpeakingTimeTest, ConsonantOnlyWordIsRaisedToTheMinimum)
    {
        EXPECT_EQ(900, TTS::EstimateSpeakingTime(L"b", 100, 100, 100));
        EXPECT_EQ(900, TTS::EstimateSpeakingTime(L"Brr", 100, 100, 100));
        // One element and no syllable is 155 ms, far below the minimum at any rate.
        EXPECT_EQ(900, TTS::EstimateSpeakingTime(L"x", 100, 200, 100));
    }

    // low and high are the speaking-time limits, and rate is the rate they bound; expected is in
    // milliseconds.
    struct EstimateCase {
        const wchar_t* text;
        int low;
        int high;
        int rate;
        int expected;
    };

    // The scan counts 2 syllables in the first "banana" and 3 in each later one (the
    // started flag carries over), so four of them make 11 syllables and 4 elements: 15
    // units. "aeiou xa" repeated three times counts one syllable per "xa": 3 + 6 = 9 units.
    // "été été été été" counts é as a vowel: each "ét" ends a syllable, 4 syllables and
    // 4 elements: 8 units.
    const EstimateCase kEstimates[] = {
        { L"banana banana banana banana", 100, 100, 100, 15 * 155 },
        { L"banana  banana\tbanana\r\nbanana", 100, 100, 100, 15 * 155 },
        { L"banana banana banana banana", 50, 150, 50, 15 * 200 },
        { L"banana banana banana banana", 50, 150, 150, 15 * 110 },
        { L"banana banana banana banana", 50, 150, 100, 15 * 155 },
        // 200 + 1/7 * -90 = 187.14..., truncated in floating point to 187.
        { L"banana banana banana banana", 0, 7, 1, 15 * 187 },
        { L"aeiou xa aeiou xa aeiou xa", 100, 100, 100, 9 * 155 },
        { L"\u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9", 100, 100, 100, 8 * 155 },
        // Far beyond the high limit the delay turns negative; the minimum still holds.
        { L"banana banana banana banana", 0, 10, 100, 900 },
    };

    // From these cases, each unit costs 200 ms at the low limit and 110 ms at the high one, linear
    // between. Limits 50 and 150 at rate 100 therefore give 155.
    TEST(SpeakingTimeTest, FollowsTheSyllableAndWordRule)
    {
        for (const EstimateCase& each : kEstimates) {
            SCOPED_TRACE(Narrow(each.text));
            EXPECT_EQ(each.expected, TTS::EstimateSpeakingTime(each.text, each.low, each.high, each.rate));
        }
    }

    TEST(SpeakingTimeTest, VowelsIncludeTheAccentedLatinLetters)
    {
        for (wchar_t c : std::wstring(L"AEIOUaeiou"))
            EXPECT_TRUE(TTS::IsVowel(c)) << static_cast<int>(c);
        for (wchar_t c : std::wstring(L"YybBzZ 1'"))
            EXPECT_FALSE(TTS::IsVowel(c)) << static_cast<int>(c);
        // Builds the expected vowels from runs of code points. The sweep from 160 to 255 then
        // requires every code point between the runs to be a non-vowel.
        const std::set<int> vowels = [] {
            std::set<int> codes;
            for (auto [first, last] : { std::pair { 192, 196 }, { 200, 207 }, { 210, 214 }, { 217, 220 }, { 224, 228 },
                     { 232, 239 }, { 242, 246 }, { 249, 252 } })
                for (int c = first; c <= last; ++c)
                    codes.insert(c);
            return codes;
        }();
        for (int c = 160; c <= 255; ++c)
            EXPECT_EQ(vowels.count(c) > 0, TTS::IsVowel(static_cast<wchar_t>(c))) << c;
    }

    // ---------------------------------------------------------------------------------
    // Regional variants and keys.

    TEST(VoiceRegionsTest, EachLanguageHasItsRegionsInSearchOrder)
    {
        // Each entry lists the first region, first code, last region and last code.
        const std::map<std::string, std::vector<std::string>> firstAndLast = {
            { "Dutch", { "Netherlands", "nl-NL", "Belgium", "nl-BE" } },
            { "English", { "USA", "en-US", "Jamaica", "en-JM" } },
            { "Spanish", { "Spain", "es-ES", "Puerto Rico", "es-PR" } },
            { "Italian", { "Italian (Standard)", "it-IT", "Italian (Swiss)", "it-CH" } },
            { "French", { "France", "fr-FR", "French (Swiss)", "fr-CH" } },
            { "German", { "German", "de-DE", "German (Liechtenstein)", "de-LI" } },
        };
        const std::map<std::string, std::size_t> counts = { { "Dutch", 2 }, { "English", 8 }, { "Spanish", 20 },
            { "Italian", 2 }, { "French", 5 }, { "German", 5 } };
        for (const auto& [language, rows] : firstAndLast) {
            SCOPED_TRACE(language);
            const auto regions = VoiceRegionsOf(FromUTF8(language));
            ASSERT_EQ(counts.at(language), regions.size());
            EXPECT_EQ(rows[0], Narrow(regions.front().regionName));
            EXPECT_EQ(rows[1], Narrow(regions.front().languageCode));
            EXPECT_EQ(rows[2], Narrow(regions.back().regionName));
            EXPECT_EQ(rows[3], Narrow(regions.back().languageCode));
        }
        // "Modern" Spanish searches the same code as Spain.
        const auto spanish = VoiceRegionsOf(L"Spanish");
        EXPECT_STREQ(L"Modern", spanish[2].regionName);
        EXPECT_STREQ(L"es-ES", spanish[2].languageCode);
        EXPECT_TRUE(VoiceRegionsOf(L"Klingon").empty());
        // Names match exactly, so the lower-case spelling finds nothing.
        EXPECT_TRUE(VoiceRegionsOf(L"english").empty());
    }

    TEST(VoiceKeyTest, KeyIsRegionCommaDisplayNameAndOrderIsRegionThenName)
    {
        const VoiceInfo uk { L"UK", L"en-GB", L"gmw/en", L"English (Great Britain)" };
        EXPECT_EQ(String(L"UK,English (Great Britain)"), uk.Key());
        const VoiceInfo a { L"Australia", L"en-AU", L"z", L"Zed" };
        const VoiceInfo b { L"UK", L"en-GB", L"a", L"Alpha" };
        // Regions compare first, so Australia precedes UK whatever the names; within UK, Alpha
        // precedes English (Great Britain).
        EXPECT_TRUE(a < b);
        EXPECT_TRUE(b < uk);
        EXPECT_FALSE(uk < b);
    }

    // ---------------------------------------------------------------------------------
    // The implementation's voice lists over a bridge with canned answers.

    TEST(TTSImpTest, ListsQuotedItemsSortedWithRegionAndCode)
    {
        FakeBridge bridge;
        // Items may be adjacent or separated by spaces, and only the first comma splits, so
        // "Alpha, the first" stays one display name.
        bridge.answers["en-US"] = "\"us/b,Bravo\"\"us/a,Alpha, the first\"";
        bridge.answers["en-GB"] = "\"gb/c,Charlie\"";
        // A second row of the same region and name is dropped; an item without a comma is
        // not a voice.
        bridge.answers["en-AU"] = "\"au/x,Xray\" \"au/y,Xray\" \"broken\"";
        TTSImp imp(L"English", &bridge);
        const VArray<VoiceInfo> voices = imp.GetAvailableVoices(L"English");

        // Four voices survive because au/y shares au/x's key and "broken" has no comma. Sorting
        // gives Australia, UK, USA, with Alpha before Bravo inside USA.
        ASSERT_EQ(4u, voices.Count());
        EXPECT_EQ((VoiceInfo { L"Australia", L"en-AU", L"au/x", L"Xray" }), voices[0]);
        EXPECT_EQ((VoiceInfo { L"UK", L"en-GB", L"gb/c", L"Charlie" }), voices[1]);
        EXPECT_EQ((VoiceInfo { L"USA", L"en-US", L"us/a", L"Alpha, the first" }), voices[2]);
        EXPECT_EQ((VoiceInfo { L"USA", L"en-US", L"us/b", L"Bravo" }), voices[3]);
        // Every row of the table was asked, with an answer buffer of 4096 bytes.
        EXPECT_EQ((std::vector<std::string> { "en-US", "en-GB", "en-AU", "en-CA", "en-NZ", "en-IE", "en-ZA", "en-JM" }),
            bridge.codes);
        for (int size : bridge.sizes)
            EXPECT_EQ(4096, size);
    }

    TEST(TTSImpTest, VoicesDifferingOnlyInQualityAreDistinct)
    {
        FakeBridge bridge;
        // Three names give three keys, because nothing strips a suffix from a display name.
        bridge.answers["fr-FR"] = "\"v1,Amelie\"\"v2,Amelie (enhanced)\"\"v3,Amelie (premium)\"";
        TTSImp imp(L"French", &bridge);
        const VArray<VoiceInfo> voices = imp.GetAvailableVoices(L"French");
        ASSERT_EQ(3u, voices.Count());
        EXPECT_EQ(String(L"France,Amelie"), voices[0].Key());
        EXPECT_EQ(String(L"France,Amelie (enhanced)"), voices[1].Key());
        EXPECT_EQ(String(L"France,Amelie (premium)"), voices[2].Key());
    }

    TEST(TTSImpTest, UnknownLanguageAsksNothingAndListsNothing)
    {
        FakeBridge bridge;
        TTSImp imp(L"Klingon", &bridge);
        EXPECT_EQ(0u, imp.GetAvailableVoices(L"Klingon").Count());
        // A language outside the table has no rows, so the bridge is never asked.
        EXPECT_TRUE(bridge.codes.empty());
    }

    TEST(TTSImpTest, SpeaksUtf8TextWithTheChosenVoice)
    {
        FakeBridge bridge;
        TTSImp imp(L"German", &bridge);
        // Spoken before any SetVoice, so an empty voice is passed and the bridge's default
        // applies.
        ASSERT_EQ(nullptr, imp.Speak(L"Gr\u00fc\u00df Gott", 100, 100, 0));
        imp.SetVoice(VoiceInfo { L"German", L"de-DE", L"gmw/d\u00e9", L"Deutsch" });
        ASSERT_EQ(nullptr, imp.Speak(L"Zo\u00eb", 120, 80, 5));
        ASSERT_EQ(2u, bridge.spoken.size());
        // The expected strings are the UTF-8 bytes of the wide texts.
        EXPECT_EQ("Gr\xc3\xbc\xc3\x9f Gott", bridge.spoken[0].text);
        EXPECT_EQ("", bridge.spoken[0].voice);
        EXPECT_EQ("Zo\xc3\xab", bridge.spoken[1].text);
        EXPECT_EQ("gmw/d\xc3\xa9", bridge.spoken[1].voice);
        EXPECT_EQ(120, bridge.spoken[1].rate);
        EXPECT_EQ(80, bridge.spoken[1].volume);
        EXPECT_EQ(5, bridge.spoken[1].postDelayMs);
        EXPECT_EQ(String(L"gmw/d\u00e9"), imp.VoiceIdentifier());
    }

    // ---------------------------------------------------------------------------------
    // The voice map and voice choice.

    TEST_F(SpeechTest, SetVoiceFindsTheLanguageThenTheKey)
    {
        auto fake = MakeFake();
        FakeImp& imp = *fake;
        imp.voices.AddWithSort(VoiceInfo { L"Tessaly", L"ts-TS", L"t/1", L"First" });
        imp.voices.AddWithSort(VoiceInfo { L"Tessaly", L"ts-TS", L"t/2", L"Second" });
        TTS tts(L"Testish", std::move(fake));

        // Before a refresh, the language has no entry in the voice map at all.
        ErrorInfo* error = tts.SetVoice(L"Tessaly,First");
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(String(L"Voice language not found"), error->Text());
        // The caller owns each returned error and deletes it.
        delete error;

        tts.RefreshAvailableVoices(L"Testish");
        EXPECT_EQ(2u, tts.GetAvailableVoices(L"Testish").Count());
        // After a refresh the language is known, so an absent key gives the other error.
        error = tts.SetVoice(L"Tessaly,Third");
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(String(L"Voice key not found"), error->Text());
        delete error;

        ASSERT_EQ(nullptr, tts.SetVoice(L"Tessaly,Second"));
        // The whole VoiceInfo found by the key reaches the implementation.
        ASSERT_EQ(1u, imp.chosen.size());
        EXPECT_EQ((VoiceInfo { L"Tessaly", L"ts-TS", L"t/2", L"Second" }), imp.chosen[0]);
    }

    TEST_F(SpeechTest, LanguageOutsideTheTableIsEmptyAndItsKeysAreUnknownAfterARefresh)
    {
        TTS tts(L"Klingon", MakeFake());
        ErrorInfo* error = tts.SetVoice(L"Qo'noS,Worf");
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(String(L"Voice language not found"), error->Text());
        delete error;

        // Refreshing stores the empty list, which makes the language known even though it has no
        // keys.
        tts.RefreshAvailableVoices(L"Klingon");
        EXPECT_EQ(0u, tts.GetAvailableVoices(L"Klingon").Count());
        error = tts.SetVoice(L"Qo'noS,Worf");
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(String(L"Voice key not found"), error->Text());
        delete error;
    }

    TEST_F(SpeechTest, RefreshReplacesTheStoredListAndEarlierCopiesStayUnchanged)
    {
        auto fake = MakeFake();
        FakeImp& imp = *fake;
        imp.voices.AddWithSort(VoiceInfo { L"Tessaly", L"ts-TS", L"t/1", L"First" });
        TTS tts(L"Testish", std::move(fake));
        tts.RefreshAvailableVoices(L"Testish");
        const TTS::VoiceList before = tts.GetAvailableVoices(L"Testish");

        // Changes the fake's list in place; the copy taken earlier must not change with it.
        imp.voices.Truncate(0);
        imp.voices.AddWithSort(VoiceInfo { L"Tessaly", L"ts-TS", L"t/9", L"Ninth" });
        tts.RefreshAvailableVoices(L"Testish");
        const TTS::VoiceList after = tts.GetAvailableVoices(L"Testish");

        ASSERT_EQ(1u, before.Count());
        EXPECT_EQ(String(L"First"), before[0].displayName);
        ASSERT_EQ(1u, after.Count());
        EXPECT_EQ(String(L"Ninth"), after[0].displayName);
        // There is one request per refresh, because reading from the TTS uses the stored list.
        EXPECT_EQ(2, imp.voiceRequests);
    }

    TEST_F(SpeechTest, TerminateDeletesTheVoiceMap)
    {
        auto fake = MakeFake();
        fake->voices.AddWithSort(VoiceInfo { L"Tessaly", L"ts-TS", L"t/1", L"First" });
        TTS tts(L"Testish", std::move(fake));
        tts.RefreshAvailableVoices(L"Testish");
        ASSERT_EQ(nullptr, tts.SetVoice(L"Tessaly,First"));

        // Terminating clears the stored lists, and initialising again does not bring them back.
        TerminateSpeech();
        EXPECT_EQ(0u, tts.GetAvailableVoices(L"Testish").Count());
        ErrorInfo* error = tts.SetVoice(L"Tessaly,First");
        ASSERT_NE(nullptr, error);
        EXPECT_EQ(String(L"Voice language not found"), error->Text());
        delete error;

        InitialiseSpeech();
        EXPECT_EQ(0u, tts.GetAvailableVoices(L"Testish").Count());
    }

    // ---------------------------------------------------------------------------------
    // The speech thread and queue.

    TEST_F(SpeechTest, ThreadRunsFromInitialiseToTerminateAndCanBeStartedAgain)
    {
        EXPECT_TRUE(SpeechThreadRunning());
        // A second InitialiseSpeech while running and a second TerminateSpeech while stopped leave
        // the state unchanged.
        InitialiseSpeech();
        EXPECT_TRUE(SpeechThreadRunning());
        TerminateSpeech();
        EXPECT_FALSE(SpeechThreadRunning());
        TerminateSpeech();
        EXPECT_FALSE(SpeechThreadRunning());

        InitialiseSpeech();
        EXPECT_TRUE(SpeechThreadRunning());
        ObservedTTS tts(L"English", MakeFake(), history, false);
        tts.Speak(L"again", 100, 100);
        EXPECT_TRUE(history.Contains("handed again"));
        // The wait for this short text is the 900 ms floor.
        EXPECT_EQ((std::vector<int> { 900 }), tts.Waits());
    }

    TEST_F(SpeechTest, SpeakHandsOverThenWaitsTheEstimate)
    {
        auto fake = MakeFake();
        FakeImp& imp = *fake;
        ObservedTTS tts(L"English", std::move(fake), history, false);
        const std::string text = "banana banana banana banana";
        tts.Speak(FromUTF8(text), 100, 100);
        history.Add("returned");

        ASSERT_EQ(1u, imp.Calls().size());
        EXPECT_EQ(text, imp.Calls()[0].text);
        EXPECT_EQ(100, imp.Calls()[0].rate);
        EXPECT_EQ(100, imp.Calls()[0].volume);
        EXPECT_EQ(0, imp.Calls()[0].postDelayMs);
        // The hand-over comes before the wait, and Speak returns only after both; 2325 is 15 units
        // at 155 ms.
        EXPECT_EQ((std::vector<std::string> { "enter " + text, "handed " + text, "wait English 2325", "returned" }),
            history.Entries());
    }

    TEST_F(SpeechTest, SpeakingTimeLimitsChangeTheWait)
    {
        ObservedTTS tts(L"English", MakeFake(), history, false);
        tts.SetSpeakingTimeLimits(50, 150);
        tts.Speak(L"banana banana banana banana", 50, 100);
        tts.Speak(L"banana banana banana banana", 150, 100);
        // At the low limit a unit costs 200 ms and at the high limit 110 ms, giving 3000 and 1650.
        EXPECT_EQ((std::vector<int> { 15 * 200, 15 * 110 }), tts.Waits());
    }

    TEST_F(SpeechTest, FailedHandOverIsLoggedAndNotWaitedFor)
    {
        auto fake = MakeFake();
        fake->failing = true;
        ObservedTTS tts(L"English", std::move(fake), history, false);
        tts.Speak(L"lost", 100, 100);
        EXPECT_TRUE(history.Contains("handed lost"));
        EXPECT_TRUE(tts.Waits().empty());
        // The thread goes on serving.
        EXPECT_TRUE(SpeechThreadRunning());
    }

    TEST_F(SpeechTest, UtterancesAreHandedOverOneAtATimeInArrivalOrder)
    {
        auto fakeA = MakeFake();
        auto fakeB = MakeFake();
        FakeImp& impA = *fakeA;
        FakeImp& impB = *fakeB;
        impA.Gate("first");
        ObservedTTS english(L"English", std::move(fakeA), history, false);
        ObservedTTS french(L"French", std::move(fakeB), history, false);
        // After each speaker starts, the test waits on this event before starting the next, which
        // fixes the order in which utterances arrive.
        Event queued(false);
        SetUtteranceQueuedNotification(&queued);

        SpeakerThread first(english, "first", history);
        // With "first" blocked inside the gated fake, the speech thread is busy and the next two
        // utterances stay queued.
        ASSERT_TRUE(WaitFor(signals["entered first"]));
        ASSERT_TRUE(WaitFor(queued));
        SpeakerThread second(french, "second", history);
        ASSERT_TRUE(WaitFor(queued));
        SpeakerThread third(english, "third", history);
        ASSERT_TRUE(WaitFor(queued));
        // Two are queued, because the utterance being handed over is no longer counted.
        EXPECT_EQ(2u, QueuedUtteranceCount());
        EXPECT_FALSE(history.Contains("enter second"));

        // Opening the gate lets the thread drain the queue in arrival order.
        signals["open first"].Set();
        ASSERT_TRUE(WaitFor(first.returned));
        ASSERT_TRUE(WaitFor(second.returned));
        ASSERT_TRUE(WaitFor(third.returned));

        EXPECT_LT(history.IndexOf("handed first"), history.IndexOf("enter second"));
        EXPECT_LT(history.IndexOf("handed second"), history.IndexOf("enter third"));
        // A maxInside of 1 shows neither implementation ever held two utterances at once.
        EXPECT_EQ(1, impA.maxInside);
        EXPECT_EQ(1, impB.maxInside);
        EXPECT_EQ(0u, QueuedUtteranceCount());
        // Each speaker's utterance went to its own language's implementation.
        ASSERT_EQ(2u, impA.Calls().size());
        ASSERT_EQ(1u, impB.Calls().size());
        EXPECT_EQ("second", impB.Calls()[0].text);
    }

    TEST_F(SpeechTest, EachCallerWaitsForItsOwnHandOver)
    {
        auto fakeA = MakeFake();
        auto fakeB = MakeFake();
        // Both texts are gated, so the second caller can be seen still blocked after the first
        // returns.
        fakeA->Gate("mine");
        fakeB->Gate("yours");
        ObservedTTS english(L"English", std::move(fakeA), history, false);
        ObservedTTS french(L"French", std::move(fakeB), history, false);
        Event queued(false);
        SetUtteranceQueuedNotification(&queued);

        SpeakerThread mine(english, "mine", history);
        ASSERT_TRUE(WaitFor(signals["entered mine"]));
        ASSERT_TRUE(WaitFor(queued));
        SpeakerThread yours(french, "yours", history);
        ASSERT_TRUE(WaitFor(queued));

        signals["open mine"].Set();
        ASSERT_TRUE(WaitFor(mine.returned));
        ASSERT_TRUE(WaitFor(signals["entered yours"]));
        // "mine" being handed over must not release the caller still waiting for "yours".
        EXPECT_FALSE(history.Contains("wait French 900"));
        EXPECT_FALSE(history.Contains("returned yours"));

        signals["open yours"].Set();
        ASSERT_TRUE(WaitFor(yours.returned));
        // The French caller waits its estimate only after its own text was handed over.
        EXPECT_LT(history.IndexOf("handed yours"), history.IndexOf("wait French 900"));
        EXPECT_LT(history.IndexOf("wait French 900"), history.IndexOf("returned yours"));
    }

    TEST_F(SpeechTest, TerminateReleasesQueuedCallersAndStopsAfterTheCurrentHandOver)
    {
        auto fake = MakeFake();
        FakeImp& imp = *fake;
        imp.Gate("current");
        ObservedTTS tts(L"English", std::move(fake), history, false);
        Event queued(false);
        SetUtteranceQueuedNotification(&queued);

        SpeakerThread current(tts, "current", history);
        ASSERT_TRUE(WaitFor(signals["entered current"]));
        ASSERT_TRUE(WaitFor(queued));
        SpeakerThread pending(tts, "pending", history);
        ASSERT_TRUE(WaitFor(queued));

        // Runs on its own thread because TerminateSpeech blocks until the current hand-over ends.
        Event terminated(true);
        std::thread terminator([&] {
            TerminateSpeech();
            history.Add("terminated");
            terminated.Set();
        });
        // The queued caller is let go while the thread is still busy with "current".
        ASSERT_TRUE(WaitFor(pending.returned));
        EXPECT_FALSE(history.Contains("handed current"));
        // Termination is still waiting for "current" at this point.
        EXPECT_FALSE(EventSignalled(terminated));

        signals["open current"].Set();
        ASSERT_TRUE(WaitFor(terminated));
        terminator.join();
        ASSERT_TRUE(WaitFor(current.returned));

        EXPECT_FALSE(SpeechThreadRunning());
        // Termination finished only after the current utterance was handed over.
        EXPECT_LT(history.IndexOf("handed current"), history.IndexOf("terminated"));
        ASSERT_EQ(1u, imp.Calls().size());
        EXPECT_EQ("current", imp.Calls()[0].text);
        // The dropped utterance was not spoken, so its caller did not wait for it.
        EXPECT_EQ((std::vector<int> { 900 }), tts.Waits());
    }

    TEST_F(SpeechTest, SpeakReturnsAtOnceWithoutASpeechThread)
    {
        // With speech terminated, Speak must return without queuing or waiting.
        TerminateSpeech();
        auto fake = MakeFake();
        FakeImp& imp = *fake;
        ObservedTTS tts(L"English", std::move(fake), history, false);
        {
            SpeakerThread speaker(tts, "unheard", history);
            EXPECT_TRUE(WaitFor(speaker.returned));
        }

        // FailingThreadImp keeps the speech thread from starting, and Speak must treat that like
        // no thread.
        InitialiseSpeech(std::make_unique<FailingThreadImp>());
        EXPECT_FALSE(SpeechThreadRunning());
        {
            SpeakerThread speaker(tts, "unheard", history);
            EXPECT_TRUE(WaitFor(speaker.returned));
        }
        // Neither attempt reached the implementation or waited.
        EXPECT_EQ(0u, QueuedUtteranceCount());
        EXPECT_TRUE(imp.Calls().empty());
        EXPECT_TRUE(tts.Waits().empty());
    }

    // ---------------------------------------------------------------------------------
    // The espeak-ng bridge and the installed voices.

    struct TagCase {
        std::vector<std::string> tags;
        const char* code;
        bool speaks;
    };

    TEST(SpeechClassTest, VoiceTagsSpeakTheirCodes)
    {
        // "en-029" speaks "en-JM" because jm is in the Caribbean group, but not "en-AU". "es-419"
        // blocks the bare "es" rule, so "es-ES" is false, and an empty tag list speaks nothing.
        const TagCase cases[] = {
            { { "en-gb", "en" }, "en-GB", true },
            { { "en-gb", "en" }, "en-US", false },
            { { "en-gb-x-rp", "en-gb", "en" }, "en-GB", true },
            { { "en-gb-scotland", "en" }, "en-GB", true },
            { { "en-us-nyc" }, "en-US", true },
            { { "en-029", "en" }, "en-JM", true },
            { { "en-029", "en" }, "en-AU", false },
            { { "es-419", "es-mx", "es" }, "es-AR", true },
            { { "es-419", "es-mx", "es" }, "es-ES", false },
            { { "es" }, "es-ES", true },
            { { "es" }, "es-MX", false },
            { { "de" }, "de-DE", true },
            { { "de" }, "de-CH", false },
            { { "fr-fr", "fr" }, "fr-FR", true },
            { { "fr-be", "fr" }, "fr-FR", false },
            { { "nl" }, "nl-NL", true },
            { { "nl" }, "nl-BE", false },
            { { "nl" }, "en-GB", false },
            { {}, "en-GB", false },
        };
        for (const TagCase& each : cases) {
            std::string all;
            for (const std::string& tag : each.tags)
                all += tag + " ";
            SCOPED_TRACE(all + "for " + each.code);
            EXPECT_EQ(each.speaks, SpeechClass::TagsSpeakCode(each.tags, each.code));
        }
    }

    TEST(SpeechClassTest, RateRunsThroughTheNormalRateAtOneHundred)
    {
        EXPECT_EQ(80, SpeechClass::SynthesiserRate(0));
        // 127 and 312 come from the integer division truncating in each linear piece.
        EXPECT_EQ(127, SpeechClass::SynthesiserRate(50));
        EXPECT_EQ(175, SpeechClass::SynthesiserRate(100));
        EXPECT_EQ(312, SpeechClass::SynthesiserRate(150));
        EXPECT_EQ(450, SpeechClass::SynthesiserRate(200));
        EXPECT_EQ(80, SpeechClass::SynthesiserRate(-5));
        EXPECT_EQ(450, SpeechClass::SynthesiserRate(900));
    }

    std::string AnswerFor(const char* code, int size)
    {
        // Eight bytes of '#' sit past size. The terminator must lie within the first size bytes,
        // so the text read back is shorter than size.
        std::vector<char> answer(static_cast<std::size_t>(size) + 8, '#');
        SpeechClass::Shared().GetVoiceNamesForCode(code, answer.data(), size);
        const std::string text(answer.data());
        EXPECT_LT(text.size(), static_cast<std::size_t>(size));
        return text;
    }

    TEST(SpeechClassTest, AnswerThatDoesNotFitIsCutAfterAWholeItem)
    {
        const std::string full = AnswerFor("en-GB", 4096);
        ASSERT_GT(full.size(), 60u);
        // Sizes run from 1, room for the terminator only, up to one byte more than the full text.
        for (int size : { 1, 10, 30, 60, static_cast<int>(full.size()), static_cast<int>(full.size()) + 1 }) {
            SCOPED_TRACE(size);
            const std::string cut = AnswerFor("en-GB", size);
            // A cut answer must be a prefix of the full one, hold whole quoted items (an even
            // count of quotes) and end on a closing quote.
            EXPECT_EQ(0u, full.rfind(cut, 0)) << "not a prefix: " << cut;
            EXPECT_EQ(0u, std::count(cut.begin(), cut.end(), '"') % 2);
            if (!cut.empty()) {
                EXPECT_EQ('"', cut.back());
            }
        }
        // One byte more than the text leaves room for the terminator, so nothing is cut.
        EXPECT_EQ(full, AnswerFor("en-GB", static_cast<int>(full.size()) + 1));
        // No installed voice is expected to speak de-LI, giving the empty text.
        EXPECT_EQ("", AnswerFor("de-LI", 4096));
    }

    struct LanguageCase {
        const wchar_t* language;
        std::vector<std::string> regionsWithVoices;
    };

    // Names each parameter by its language in gtest output.
    void PrintTo(const LanguageCase& each, std::ostream* out) { *out << Narrow(each.language); }

    class InstalledVoicesTest : public SpeechTest, public ::testing::WithParamInterface<LanguageCase> { };

    TEST_P(InstalledVoicesTest, ListsTheLanguagesVoicesByRegionAndSelectsEachByItsKey)
    {
        const LanguageCase& param = GetParam();
        // A real TTS over the shared bridge, refreshed so its list comes from the installed
        // voices.
        TTS tts(param.language);
        tts.RefreshAvailableVoices(param.language);
        const TTS::VoiceList voices = tts.GetAvailableVoices(param.language);
        ASSERT_GT(voices.Count(), 0u);

        const auto regions = VoiceRegionsOf(param.language);
        std::set<std::string> keys;
        std::set<std::string> regionsSeen;
        for (unsigned long i = 0; i < voices.Count(); ++i) {
            const VoiceInfo& voice = voices[i];
            SCOPED_TRACE(Narrow(voice.Key()));
            // Every voice must keep the region and code of one of the language's table rows.
            EXPECT_TRUE(std::any_of(regions.begin(), regions.end(), [&](const VoiceRegion& row) {
                return voice.regionName == row.regionName && voice.languageCode == row.languageCode;
            }));
            EXPECT_FALSE(voice.identifier.IsEmpty());
            EXPECT_FALSE(voice.displayName.IsEmpty());
            if (i > 0) {
                // The list must be sorted with unique keys, and each key must select its voice.
                EXPECT_FALSE(voice < voices[i - 1]);
            }
            EXPECT_TRUE(keys.insert(Narrow(voice.Key())).second);
            regionsSeen.insert(Narrow(voice.regionName));
            ASSERT_EQ(nullptr, tts.SetVoice(voice.Key()));
        }
        // Regions each language is expected to have at least one voice for.
        for (const std::string& region : param.regionsWithVoices)
            EXPECT_TRUE(regionsSeen.count(region)) << region;
    }

    INSTANTIATE_TEST_SUITE_P(SixLanguages, InstalledVoicesTest,
        ::testing::Values(LanguageCase { L"English", { "USA", "UK", "Jamaica" } },
            LanguageCase { L"French", { "France", "French (Belgian)", "French (Swiss)" } },
            LanguageCase { L"German", { "German" } }, LanguageCase { L"Italian", { "Italian (Standard)" } },
            LanguageCase { L"Spanish", { "Spain", "Modern", "Mexico", "Argentina" } },
            LanguageCase { L"Dutch", { "Netherlands" } }),
        [](const ::testing::TestParamInfo<LanguageCase>& info) { return Narrow(info.param.language); });

    TEST_F(SpeechTest, EveryListedVoiceIsKnownToTheSynthesiserAndSpeaks)
    {
        RecordingPlayback playback(history);
        SpeechClass::Shared().SetPlayback(&playback);
        const char* text = "Romeo, wherefore art thou? Bath, dance, water, car, tomato.";
        std::vector<std::string> identifiers;
        // Each identifier is gathered once, since one espeak-ng voice can be listed under several
        // languages and regions.
        for (const wchar_t* language : { L"English", L"French", L"German", L"Italian", L"Spanish", L"Dutch" }) {
            TTS tts(language);
            tts.RefreshAvailableVoices(language);
            for (const VoiceInfo& voice : tts.GetAvailableVoices(language)) {
                const std::string identifier = Narrow(voice.identifier);
                if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end())
                    identifiers.push_back(identifier);
            }
        }
        ASSERT_GE(identifiers.size(), 6u);
        // The default voice speaks first, so utterance i + 1 belongs to identifiers[i].
        ASSERT_EQ(nullptr, SpeechClass::Shared().Speak(text, "", 100, 100, 0));
        for (const std::string& identifier : identifiers)
            ASSERT_EQ(nullptr, SpeechClass::Shared().Speak(text, identifier.c_str(), 100, 100, 0)) << identifier;

        const auto utterances = playback.Utterances();
        ASSERT_EQ(identifiers.size() + 1, utterances.size());
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            SCOPED_TRACE(identifiers[i]);
            // Speak falls back to the default voice for an identifier espeak-ng does not
            // know, so ask for the voice itself as well.
            EXPECT_TRUE(SpeechClass::Shared().HasVoice(identifiers[i].c_str()));
            // A peak above 1000 separates audible speech from silence.
            EXPECT_GT(Peak(utterances[i + 1]), 1000);
        }
        // Neither an unknown nor an empty identifier loads.
        EXPECT_FALSE(SpeechClass::Shared().HasVoice("nowhere/xx"));
        EXPECT_FALSE(SpeechClass::Shared().HasVoice(""));
    }

    TEST_F(SpeechTest, UnknownVoiceStillSpeaksWithTheDefaultVoice)
    {
        RecordingPlayback playback(history);
        SpeechClass::Shared().SetPlayback(&playback);
        // No error comes back for an unknown voice; it is logged and the default speaks.
        ASSERT_EQ(nullptr, SpeechClass::Shared().Speak("Juliet", "nowhere/xx", 100, 100, 0));
        const auto utterances = playback.Utterances();
        ASSERT_EQ(1u, utterances.size());
        EXPECT_GT(Peak(utterances[0]), 1000);
    }

    TEST_F(SpeechTest, VolumeAndPostDelayShapeTheSamples)
    {
        RecordingPlayback playback(history);
        SpeechClass::Shared().SetPlayback(&playback);
        ASSERT_EQ(nullptr, SpeechClass::Shared().Speak("Mercutio", "", 100, 100, 0));
        ASSERT_EQ(nullptr, SpeechClass::Shared().Speak("Mercutio", "", 100, 50, 0));
        ASSERT_EQ(nullptr, SpeechClass::Shared().Speak("Mercutio", "", 100, 100, 200));
        const auto utterances = playback.Utterances();
        ASSERT_EQ(3u, utterances.size());
        // Volume 50 must give lower peaks than volume 100.
        EXPECT_LT(Peak(utterances[1]), Peak(utterances[0]));
        // 200 ms of silence at 22050 Hz is 4410 samples after the speech. espeak-ng varies
        // an utterance's length by a few samples from one synthesis to the next.
        ASSERT_GT(utterances[2].size(), 4410u);
        const long speech = static_cast<long>(utterances[2].size()) - 4410;
        EXPECT_NEAR(static_cast<double>(utterances[0].size()), static_cast<double>(speech), 200.0);
        EXPECT_GT(Peak(std::vector<short>(utterances[2].begin(), utterances[2].end() - 4410)), 1000);
        EXPECT_TRUE(std::all_of(utterances[2].end() - 4410, utterances[2].end(), [](short s) { return s == 0; }));
    }

    TEST_F(SpeechTest, SpeakingASentenceFillsThePlaybackBeforeTheEstimatedWait)
    {
        RecordingPlayback playback(history);
        SpeechClass::Shared().SetPlayback(&playback);
        ObservedTTS tts(L"English", history, false);
        tts.RefreshAvailableVoices(L"English");
        // Requires an installed UK voice with that display name.
        ASSERT_EQ(nullptr, tts.SetVoice(L"UK,English (Great Britain)"));
        const std::string sentence = "Wherefore art thou Romeo, deny thy father and refuse thy name.";
        tts.Speak(FromUTF8(sentence), 100, 100);
        history.Add("returned");

        const auto utterances = playback.Utterances();
        ASSERT_EQ(1u, utterances.size());
        const std::vector<short>& samples = utterances[0];
        // One utterance arrives at the bridge's fixed 22050 Hz.
        EXPECT_EQ((std::vector<int> { 22050 }), playback.Rates());
        // Eleven words at about 175 words a minute: a few seconds, not fractions, not minutes.
        const double seconds = static_cast<double>(samples.size()) / 22050.0;
        EXPECT_GT(seconds, 1.5);
        EXPECT_LT(seconds, 10.0);
        EXPECT_GT(Peak(samples), 4000);
        EXPECT_GT(Rms(samples), 300.0);

        const int estimate = TTS::EstimateSpeakingTime(FromUTF8(sentence), 100, 100, 100);
        EXPECT_EQ((std::vector<int> { estimate }), tts.Waits());
        const long played = history.IndexOf("playback " + std::to_string(samples.size()));
        const long waited = history.IndexOf("wait English " + std::to_string(estimate));
        ASSERT_GE(played, 0);
        // The playback entry precedes the wait, which precedes Speak's return.
        EXPECT_LT(played, waited);
        EXPECT_LT(waited, history.IndexOf("returned"));
    }

    TEST_F(SpeechTest, SpeakWaitsTheEstimateForRealAfterThePlayback)
    {
        RecordingPlayback playback(history);
        SpeechClass::Shared().SetPlayback(&playback);
        // With reallyWait true, the 900 ms is actually slept.
        ObservedTTS tts(L"French", history, true);
        tts.Speak(L"Bonjour", 100, 100);
        history.Add("returned");
        ASSERT_EQ(1u, playback.Utterances().size());
        EXPECT_GT(Peak(playback.Utterances()[0]), 1000);
        EXPECT_EQ((std::vector<int> { 900 }), tts.Waits());
        // History starts empty in each test, so indexes 0, 1 and 2 give the full order.
        EXPECT_EQ(0, history.IndexOf("playback " + std::to_string(playback.Utterances()[0].size())));
        EXPECT_EQ(1, history.IndexOf("wait French 900"));
        EXPECT_EQ(2, history.IndexOf("returned"));
    }

    TEST_F(SpeechTest, DefaultPlaybackOnlyCollectsTheLastUtterance)
    {
        // The collector belongs to the shared instance and keeps counting across tests, so only
        // the increase is checked.
        const unsigned long before = SpeechClass::Shared().DefaultPlayback().UtteranceCount();
        ObservedTTS tts(L"English", history, false);
        // Every TearDown sets the playback back to null, so this utterance goes to the collector.
        tts.Speak(L"Tybalt", 100, 100);
        const CollectingSpeechPlayback& collected = SpeechClass::Shared().DefaultPlayback();
        EXPECT_EQ(before + 1, collected.UtteranceCount());
        EXPECT_EQ(22050, collected.LastSampleRate());
        EXPECT_GT(Peak(collected.LastUtterance()), 1000);
    }

} // namespace
} // namespace Orvex::Testing
