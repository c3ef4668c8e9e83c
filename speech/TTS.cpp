/*
 * Runs the process-wide speech queue. Speak appends an utterance that carries its own completion;
 * the speech thread wakes on the queue semaphore and hands the first utterance to its synthesiser
 * outside the lock; Release then wakes the waiting caller. All shared state, the voice map
 * included, sits behind one lock, and a null state pointer means speech is not initialised.
 * InitialiseSpeech publishes the state only after starting the thread, and TerminateSpeech
 * unpublishes it only after stopping the thread.
 */
#include "speech/TTS.h"

#include "foundation/CritSection.h"
#include "foundation/ErrorLog.h"
#include "foundation/Event.h"
#include "foundation/Map.h"
#include "foundation/ParsableText.h"
#include "foundation/platform/ThreadImp.h"

#include <exception>

namespace Orvex {

namespace {

    // The floor of every estimate, in milliseconds, so even a one-word utterance gets a wait of
    // this length.
    constexpr int kMinimumSpeakingTimeMs = 900;

    // Tells one caller of Speak that its utterance has left the queue. `spoken` is written
    // under the speech lock before `done` is set. Shared by the caller and the queue, so the
    // speech thread never touches it after the caller has gone.
    struct Completion {
        Event done { true };
        bool spoken = false;
    };

    struct Utterance {
        String text;
        int rate = 0;
        int volume = 0;
        int postDelayMs = 0;
        // Borrowed from the TTS that queued it, which is why a TTS must outlive its calls of
        // Speak.
        TTSImpInterface* imp = nullptr;
        std::shared_ptr<Completion> completion;
    };

    // The process-wide speech state, from InitialiseSpeech to TerminateSpeech.
    struct SpeechState {
        NonSortableVArray<Utterance> queue;
        CountingSemaphore queued { "speechQueueSemaphore" };
        std::unique_ptr<TTS::SpeechThread> thread;
        Map<TTS::VoiceList, String> voiceMap { "languageVoicesMap" };
        // Cleared by TerminateSpeech before it stops the thread, so nothing is queued that
        // no thread would ever send.
        bool accepting = true;
    };

    // Made on first use and never destroyed: it guards whether the state exists at all.
    CritSection& SpeechLock()
    {
        static CritSection* const lock = new CritSection("speechSection");
        return *lock;
    }

    // Null before InitialiseSpeech and after TerminateSpeech; read and written only under
    // SpeechLock.
    SpeechState* s_state = nullptr;
    Event* s_queuedNotification = nullptr;

    void Release(const Utterance& utterance, bool spoken)
    {
        {
            // The flag is written under the lock before the event is set, and Speak reads it under
            // the lock after the event, so the caller sees the final value.
            CritSectionLock lock(&SpeechLock());
            utterance.completion->spoken = spoken;
        }
        utterance.completion->done.Set();
    }

    // Counts with a small state machine whose state carries over from one element to the next.
    // After a vowel, the first consonant closes a syllable. After a consonant, the next letter
    // counts one and the scan skips to the first consonant past the vowel run that follows. For
    // "cat", 'c' starts, 'a' counts one, and the scan from 't' runs off the end, giving 1.
    int CountSyllables(String text)
    {
        ParsableText elements(text);
        String element;
        int syllables = 0;
        bool started = false;
        bool previousVowel = false;
        while (elements.GetNextElem(&element)) {
            const unsigned long length = element.Len();
            unsigned long i = 0;
            while (i < length) {
                const bool vowel = TTS::IsVowel(element[i]);
                if (!started) {
                    started = true;
                    previousVowel = vowel;
                    ++i;
                } else if (previousVowel) {
                    if (!vowel) {
                        ++syllables;
                        started = false;
                    }
                    ++i;
                } else {
                    ++syllables;
                    unsigned long j = i + 1;
                    bool seenVowel = false;
                    while (j < length) {
                        if (TTS::IsVowel(element[j]))
                            seenVowel = true;
                        else if (seenVowel)
                            break;
                        ++j;
                    }
                    // The scan reached the end of the element, so the next element begins with a
                    // consonant still recorded as the previous letter and counts again.
                    if (j >= length) {
                        started = true;
                        break;
                    }
                    started = j < length - 1;
                    // When the consonant that ended the run is the element's last letter, it is
                    // skipped and the state is cleared; otherwise scanning resumes at that
                    // consonant with the consonant state kept.
                    i = j >= length - 1 ? j + 1 : j;
                }
            }
        }
        return syllables;
    }

} // namespace

TTS::TTS(String language)
    : TTS(language, MakeTTSImp(language))
{
}

TTS::TTS(String language, std::unique_ptr<TTSImpInterface> imp)
    : m_language(language)
    , m_imp(std::move(imp))
{
}

TTS::~TTS() = default;

void TTS::SetSpeakingTimeLimits(int low, int high)
{
    m_lowLimit = low;
    m_highLimit = high;
}

void TTS::RefreshAvailableVoices(String language)
{
    // The bridge may take a while; the map is only locked to store the answer.
    const VoiceList voices = m_imp->GetAvailableVoices(language);
    CritSectionLock lock(&SpeechLock());
    if (!s_state)
        return;
    // Find gives a negative index when the language has no entry.
    const long at = s_state->voiceMap.Find(language);
    if (at < 0)
        s_state->voiceMap.Add(language, voices);
    else
        s_state->voiceMap.ValueAt(static_cast<unsigned long>(at)) = voices;
}

TTS::VoiceList TTS::GetAvailableVoices(String language)
{
    CritSectionLock lock(&SpeechLock());
    if (!s_state)
        return {};
    const long at = s_state->voiceMap.Find(language);
    if (at < 0) {
        // The empty entry makes a later SetVoice for this language report a missing key rather
        // than a missing language.
        s_state->voiceMap.Add(language, VoiceList());
        return {};
    }
    return s_state->voiceMap.ValueAt(static_cast<unsigned long>(at));
}

ErrorInfo* TTS::SetVoice(String key)
{
    VoiceInfo chosen;
    bool found = false;
    {
        CritSectionLock lock(&SpeechLock());
        // With no state the index stays -1, and the language counts as not found.
        const long at = s_state ? s_state->voiceMap.Find(m_language) : -1;
        if (at < 0)
            return MakeError(L"Voice language not found");
        for (const VoiceInfo& voice : s_state->voiceMap.ValueAt(static_cast<unsigned long>(at))) {
            if (voice.Key() == key) {
                chosen = voice;
                found = true;
                break;
            }
        }
    }
    if (!found)
        return MakeError(L"Voice key not found");
    // The chosen voice was copied under the lock, so the implementation is called with the lock
    // released.
    m_imp->SetVoice(chosen);
    return nullptr;
}

void TTS::Speak(String text, int rate, int volume)
{
    // Each call waits for its own utterance: a signal shared by all callers could wake one
    // caller for another's hand-over.
    auto completion = std::make_shared<Completion>();
    {
        CritSectionLock lock(&SpeechLock());
        if (!s_state || !s_state->accepting || !s_state->thread)
            return;
        // Queued with no post delay; the completion is shared between this call and the queue.
        s_state->queue.Add(Utterance { text, rate, volume, 0, m_imp.get(), completion });
        // The semaphore wakes the speech thread; the optional notification event is set for
        // whoever registered it.
        s_state->queued.Set();
        if (s_queuedNotification)
            s_queuedNotification->Set();
    }
    SVArray<Event*, Event*> events;
    events.Add(&completion->done);
    // Index 0 is the completion event; any other result waits again, so the call moves on only
    // once the utterance is handed over or dropped.
    while (WaitOnEvents(events, -1) != 0) { }
    bool spoken = false;
    {
        CritSectionLock lock(&SpeechLock());
        spoken = completion->spoken;
    }
    // A dropped or failed utterance skips the speaking-time wait.
    if (spoken)
        WaitForSpeakingTime(EstimateSpeakingTime(text, m_lowLimit, m_highLimit, rate));
}

void TTS::WaitForSpeakingTime(int ms) { MS_Sleep(static_cast<unsigned int>(ms)); }

void TTS::SendNextFromQueue()
{
    Utterance next;
    {
        CritSectionLock lock(&SpeechLock());
        // TerminateSpeech may have emptied the queue since the semaphore woke the thread.
        if (!s_state || s_state->queue.IsEmpty())
            return;
        next = s_state->queue[0];
        s_state->queue.Remove(0);
        s_state->queued.Reset();
    }
    ErrorInfo* error = nullptr;
    // The synthesiser runs outside the lock, so other callers can queue utterances and read state
    // while it works; every exception is turned into an ErrorInfo here.
    try {
        error = next.imp->Speak(next.text, next.rate, next.volume, next.postDelayMs);
    } catch (ErrorInfo* thrown) {
        // A thrown null pointer still yields an error, so the utterance is not reported as spoken.
        error = thrown ? thrown : MakeError(L"Speech failed");
    } catch (const std::exception& exception) {
        error = MakeError(L"Speech failed:", DecodeFromUTF8(exception.what()));
    } catch (...) {
        error = MakeError(L"Speech failed");
    }
    // The waiting caller is released before the error is logged.
    Release(next, error == nullptr);
    LogAndResetError(error);
}

int TTS::EstimateSpeakingTime(String text, int low, int high, int rate)
{
    ParsableText elements(text);
    const long words = static_cast<long>(elements.CountElements());
    const long syllables = CountSyllables(text);
    // With equal limits, as the defaults of 100 and 100 are, the delay is the average of 200 and
    // 110: 155 ms.
    int delay = (LowSpeedSyllableDelay() + HighSpeedSyllableDelay()) / 2;
    if (high != low) {
        // Linear between the limits and not clamped: low 0, high 100 and rate 50 give 0.5 and a
        // delay of 200 + 0.5 × (110 − 200) = 155; rates beyond the limits extend the line.
        const double position = static_cast<double>(rate - low) / static_cast<double>(high - low);
        delay = static_cast<int>(
            LowSpeedSyllableDelay() + position * (HighSpeedSyllableDelay() - LowSpeedSyllableDelay()));
    }
    const long estimate = static_cast<long>(delay) * (syllables + words);
    // One word of one syllable at 155 ms gives 155 × 2 = 310, which is raised to 900.
    return estimate < kMinimumSpeakingTimeMs ? kMinimumSpeakingTimeMs : static_cast<int>(estimate);
}

bool TTS::IsVowel(wchar_t c)
{
    switch (c) {
    case L'A':
    case L'E':
    case L'I':
    case L'O':
    case L'U':
    case L'a':
    case L'e':
    case L'i':
    case L'o':
    case L'u':
        return true;
    default:
        break;
    }
    // Besides the ASCII vowels, eight fixed ranges of code points count as vowels.
    const auto code = static_cast<unsigned long>(c);
    auto in = [code](unsigned long first, unsigned long last) { return code >= first && code <= last; };
    return in(192, 196) || in(200, 207) || in(210, 214) || in(217, 220) || in(224, 228) || in(232, 239) || in(242, 246)
        || in(249, 252);
}

TTS::SpeechThread::SpeechThread(CountingSemaphore* queued)
    : Thread("SpeechThread", new Event(true), false)
    , m_queued(queued)
{
}

TTS::SpeechThread::SpeechThread(CountingSemaphore* queued, std::unique_ptr<ThreadImpInterface> imp)
    : Thread("SpeechThread", new Event(true), false, std::move(imp))
    , m_queued(queued)
{
}

ErrorInfo* TTS::SpeechThread::OnSignalled(bool& stop)
{
    // Index 0 is the stop event and index 1 the queue semaphore; each wake sends at most one
    // utterance.
    SVArray<Event*, Event*> events;
    events.Add(StopEvent());
    events.Add(m_queued);
    switch (WaitOnEvents(events, -1)) {
    case 0:
        stop = true;
        break;
    case 1:
        SendNextFromQueue();
        break;
    default:
        break;
    }
    return nullptr;
}

void InitialiseSpeech() { InitialiseSpeech(nullptr); }

void InitialiseSpeech(std::unique_ptr<ThreadImpInterface> speechThreadImp)
{
    {
        CritSectionLock lock(&SpeechLock());
        if (s_state)
            return;
    }
    // Built and started outside the lock; until the state is published, the thread's
    // SendNextFromQueue finds no state and returns.
    auto state = std::make_unique<SpeechState>();
    state->thread = speechThreadImp ? std::make_unique<TTS::SpeechThread>(&state->queued, std::move(speechThreadImp))
                                    : std::make_unique<TTS::SpeechThread>(&state->queued);
    if (ErrorInfo* error = state->thread->StartRunning()) {
        ErrorInfo* logged = MakeError(L"Speech thread could not start:", error->Text());
        delete error;
        LogAndResetError(logged);
        // The state is still published without a thread, so Speak returns at once instead of
        // queueing work that nothing would send.
        state->thread.reset();
    }
    CritSectionLock lock(&SpeechLock());
    s_state = state.release();
}

void TerminateSpeech()
{
    SpeechState* state = nullptr;
    NonSortableVArray<Utterance> dropped;
    {
        CritSectionLock lock(&SpeechLock());
        state = s_state;
        if (!state)
            return;
        // In one locked step, new utterances are refused and the queued ones are taken out, so
        // nothing is left for the thread to send.
        state->accepting = false;
        dropped = state->queue;
        state->queue.Truncate(0);
        state->queued.ForceReset();
    }
    // Released outside the lock; each dropped caller returns without its speaking-time wait.
    for (const Utterance& utterance : dropped)
        Release(utterance, false);
    // No lock is held while the thread finishes an utterance it is handing over.
    if (state->thread)
        state->thread->BlockingStopRunning();
    {
        CritSectionLock lock(&SpeechLock());
        // Unpublished only once the thread has stopped; from here every entry point sees no state.
        s_state = nullptr;
    }
    state->thread.reset();
    for (unsigned long i = 0; i < state->voiceMap.Count(); ++i)
        state->voiceMap.ValueAt(i).Truncate(0);
    state->voiceMap.Clear();
    delete state;
}

bool SpeechThreadRunning()
{
    CritSectionLock lock(&SpeechLock());
    // Also false when the thread failed to start and was discarded.
    return s_state && s_state->thread && s_state->thread->Running();
}

unsigned long QueuedUtteranceCount()
{
    CritSectionLock lock(&SpeechLock());
    return s_state ? s_state->queue.Count() : 0;
}

void SetUtteranceQueuedNotification(Event* queued)
{
    CritSectionLock lock(&SpeechLock());
    s_queuedNotification = queued;
}

} // namespace Orvex
