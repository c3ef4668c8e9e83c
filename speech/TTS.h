#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "foundation/Thread.h"
#include "foundation/VArray.h"
#include "speech/platform/TTSImp.h"

#include <memory>

namespace Orvex {

class CountingSemaphore;
class Event;
class ThreadImpInterface;

// The speaking service of one language, owned by the voice manager. It keeps the
// language's installed voices in the process-wide voice map, lets the caller choose one by
// its key, and speaks through the process-wide "SpeechThread", which hands one utterance at
// a time to the synthesiser. InitialiseSpeech must have run before a TTS lists voices or
// speaks, and TerminateSpeech after the last one.
//
// Any thread may call Speak, which blocks; the voice calls are for the form thread. A TTS
// must not be destroyed while a call of its Speak is in progress.
class TTS {
public:
    using VoiceInfo = TTSImpInterface::VoiceInfo;
    using VoiceList = VArray<VoiceInfo>;

    explicit TTS(String language);
    // A service over a given implementation (tests pass a fake); takes ownership.
    TTS(String language, std::unique_ptr<TTSImpInterface> imp);
    virtual ~TTS();

    TTS(const TTS&) = delete;
    TTS& operator=(const TTS&) = delete;

    const String& Language() const { return m_language; }

    void SetSpeakingTimeLimits(int low, int high);
    // Asks the implementation for the voices of `language` and stores them in the voice
    // map in place of the earlier list. Does nothing when speech is not initialised.
    void RefreshAvailableVoices(String language);
    // The stored voices of `language`, sorted (an empty entry is made when it has none).
    // The list shares storage with the map's and stays unchanged by later refreshes.
    VoiceList GetAvailableVoices(String language);
    // Chooses the voice of this language whose key is `key`: "Voice language not found"
    // when the map has no entry for the language, "Voice key not found" when the entry
    // has no such voice.
    [[nodiscard]] ErrorInfo* SetVoice(String key);

    // Queues the text for the speech thread and blocks until it has been handed to the
    // synthesiser, then for EstimateSpeakingTime milliseconds. Returns at once, without
    // waiting, when the speech thread is not running or the utterance was dropped by
    // TerminateSpeech, and after the hand-over alone when the synthesiser reported an
    // error (which is logged).
    void Speak(String text, int rate, int volume);

    // Milliseconds that speaking the text is expected to take: the per-syllable delay for
    // the rate between the limits, times syllables plus words, and at least 900.
    static int EstimateSpeakingTime(String text, int low, int high, int rate);
    static bool IsVowel(wchar_t c);
    static constexpr int LowSpeedSyllableDelay() { return 200; }
    static constexpr int HighSpeedSyllableDelay() { return 110; }

    // Hands the first queued utterance to its implementation; the speech thread's work.
    static void SendNextFromQueue();

    // The thread "SpeechThread": waits for its stop event or a queued utterance, and sends
    // it. Made and owned by InitialiseSpeech, stopped and deleted by TerminateSpeech.
    class SpeechThread final : public Thread {
    public:
        // `queued` is the queue semaphore, which must outlive the thread.
        explicit SpeechThread(CountingSemaphore* queued);
        // A thread over a given platform part (tests pass one that cannot start).
        SpeechThread(CountingSemaphore* queued, std::unique_ptr<ThreadImpInterface> imp);

    protected:
        [[nodiscard]] ErrorInfo* OnSignalled(bool& stop) override;

    private:
        CountingSemaphore* m_queued;
    };

protected:
    // Waits out the estimated speaking time (blocks); tests override it to observe the wait.
    virtual void WaitForSpeakingTime(int ms);

private:
    const String m_language;
    int m_lowLimit = 100;
    int m_highLimit = 100;
    std::unique_ptr<TTSImpInterface> m_imp;
};

// Makes the process-wide speech state (queue, voice map) and starts the speech thread; a
// thread that cannot start is logged and discarded, and Speak then returns at once. Does
// nothing when speech is already initialised. InitialiseSpeech and TerminateSpeech are for
// one thread, the voice manager's owner.
void InitialiseSpeech();
// The same over a given platform part for the speech thread (tests pass a fake).
void InitialiseSpeech(std::unique_ptr<ThreadImpInterface> speechThreadImp);
// Stops taking utterances, drops the queued ones (their callers return at once), stops and
// deletes the speech thread, then deletes the voice map. Blocks until an utterance being
// handed over has been.
void TerminateSpeech();

// Whether the speech thread is running.
bool SpeechThreadRunning();
// Utterances waiting for the speech thread.
unsigned long QueuedUtteranceCount();
// An event to set each time an utterance is queued (borrowed); null for none.
void SetUtteranceQueuedNotification(Event* queued);

} // namespace Orvex
