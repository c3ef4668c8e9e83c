#include "audio/analysis/CaptureAnalyser.h"

#include "foundation/PortableTime.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace Orvex {

namespace {

    constexpr int kFramesPerBuffer = 3;
    constexpr int kIgnoredCalibrationBuffers = 2;
    constexpr double kCalibrationSeconds = 0.5;

} // namespace

CaptureAnalyser::CaptureAnalyser(ThreadPool& pool)
    : CaptureAnalyser(pool, MakeVoiceActivityDetectorImp(), std::make_unique<AudioPreprocessingManager>(), nullptr)
{
}

CaptureAnalyser::CaptureAnalyser(ThreadPool& pool, std::unique_ptr<VoiceActivityDetectorImpInterface> detector,
    std::unique_ptr<AudioPreprocessingManager> preprocessor, MillisecondClock clock)
    : InternalPushLink(pool)
    , m_detector(std::make_unique<VoiceActivityDetector>(std::move(detector)))
    , m_preprocessor(std::move(preprocessor))
    , m_clock(std::move(clock))
    , m_sampleType(typeid(float))
{
    // Silences and time-outs are measured in the sound heard: the device hands buffers
    // over in bursts at times, so the moment a buffer is analysed says little about when
    // it was heard.
    if (!m_clock)
        m_clock = [this] { return m_heardMs; };
    assert(m_preprocessor);
    SetSynchronous();
}

CaptureAnalyser::~CaptureAnalyser() = default;

int CaptureAnalyser::BytesPerSample() const { return m_sampleType == typeid(short) ? 2 : 4; }

void CaptureAnalyser::Initialise(std::type_index type, double rate, int channels)
{
    RotatingFixedBuffers* prev = GetPrevLinkBuffers();
    assert(prev && "link the analyser after the capture manager before starting capture");

    m_sampleType = type;
    m_phase = Phase::WaitingForVoice;
    m_calibrating = true;
    m_openingSamples = 0;
    m_buffersAnalysed = 0;
    m_timingSilence = false;
    m_silenceStart = 0;
    m_heardMs = 0;
    m_noiseLevel = 0;
    m_transferring = false;
    m_openingHeld = 0;
    (void)m_detector->Reset();

    const unsigned long slotBytes = prev ? prev->Size() : 0;
    const int prevSlots = prev ? prev->Count() : 0;
    GetOwnLinkBuffers().SetProperties(prevSlots, slotBytes);

    const unsigned long samplesPerBuffer = slotBytes / static_cast<unsigned long>(BytesPerSample());
    const unsigned long framesPerBuffer = channels > 0 ? samplesPerBuffer / static_cast<unsigned long>(channels) : 0;
    m_bufferMs = rate > 0 ? static_cast<std::uint32_t>(std::lround(framesPerBuffer * 1000.0 / rate)) : 0;
    // The detector reads kFrameSamples samples at the start of each third of a buffer.
    m_analysable = type == typeid(short) && rate == VoiceActivityDetector::kRate && channels == 1
        && samplesPerBuffer >= static_cast<unsigned long>(kFramesPerBuffer * VoiceActivityDetector::kFrameSamples);
    // Half a second of buffers; a buffer longer than that calibrates alone.
    m_calibrationBuffers = framesPerBuffer > 0
        ? std::max(1, static_cast<int>(rate * kCalibrationSeconds / static_cast<double>(framesPerBuffer)))
        : 1;

    m_openingRing.reset();
    m_openingCapacity = 0;
    if (m_keepOpeningAudio && slotBytes > 0) {
        m_openingCapacity = std::min(m_calibrationBuffers < 3 ? 2 : m_calibrationBuffers, prevSlots / 2);
        // Room for the kept buffers, the buffer in which the voice was found, and the slot
        // a ring always keeps empty.
        if (m_openingCapacity > 0)
            m_openingRing = std::make_unique<RotatingFixedBuffers>(m_openingCapacity + 2, slotBytes);
    }
    m_preprocessor->Initialise(1);
}

void CaptureAnalyser::ResetCaptureAnalysisSettings()
{
    m_keepOpeningAudio = false;
    m_openingTimeOutMs = 0;
    m_openingCallback = nullptr;
    m_openingUser = nullptr;
    m_trailingSilenceMs = 0;
    m_trailingCallback = nullptr;
    m_trailingUser = nullptr;
}

void CaptureAnalyser::SetFlagOpeningSilence(int ms, Callback cb, void* user, bool keepOpening)
{
    m_openingTimeOutMs = ms;
    m_openingCallback = cb;
    m_openingUser = user;
    m_keepOpeningAudio = keepOpening;
}

void CaptureAnalyser::SetFlagTrailingSilence(int ms, Callback cb, void* user)
{
    m_trailingSilenceMs = ms;
    m_trailingCallback = cb;
    m_trailingUser = user;
}

void CaptureAnalyser::Process()
{
    RotatingFixedBuffers* prev = GetPrevLinkBuffers();
    RotatingFixedBuffers& own = GetOwnLinkBuffers();
    // Buffers move by exchange, so the two rings must hold buffers of one size.
    if (!prev || prev->Size() != own.Size())
        return;

    // Each buffer is analysed once, in the call for its own push or, when the own ring was
    // full then, in a later one; nothing is left behind to lag the chain for the rest of
    // the take.
    int handedOn = 0;
    for (;;) {
        if (m_transferring && !TransferPreliminarySilence(own, handedOn))
            break;
        if (!prev->TestRead() || !own.TestWrite())
            break;
        // Every pass takes one buffer from the capture ring.
        m_heardMs += m_bufferMs;
        switch (m_phase) {
        case Phase::WaitingForVoice:
            AnalyseOpeningSilence(*prev, own, handedOn);
            break;
        case Phase::CapturingSound:
            AnalyseSoundCapture(*prev, own, handedOn);
            break;
        case Phase::Finished:
            // Nothing reaches the file once the trailing silence has been reported.
            prev->BeginRead();
            prev->EndRead();
            break;
        }
    }

    // The push link pushes the following link once after this call; a link that takes
    // one buffer per push must be pushed for every other buffer handed on too.
    if (ChainLink* next = GetFollowingLink()) {
        for (int i = 1; i < handedOn; ++i)
            next->PushProcess();
    }
}

void CaptureAnalyser::StopLinkedProcessing()
{
    InternalPushLink::StopLinkedProcessing();
    m_openingRing.reset();
    m_openingHeld = 0;
    m_transferring = false;
}

void CaptureAnalyser::HandOn(RotatingFixedBuffers& prev, RotatingFixedBuffers& own, int& handedOn)
{
    own.BeginWrite();
    own.WriteSwap(prev.BeginRead());
    prev.EndRead();
    own.EndWrite();
    ++handedOn;
}

bool CaptureAnalyser::SilenceLasted(int ms)
{
    const std::uint32_t now = m_clock();
    if (!m_timingSilence) {
        // The clock reads the end of the buffer just heard; the silence began with it.
        m_timingSilence = true;
        m_silenceStart = now - m_bufferMs;
    }
    // The clock wraps at 2^32: the unsigned difference stays right across the wrap.
    const std::uint32_t elapsed = now - m_silenceStart;
    return elapsed >= static_cast<std::uint32_t>(std::max(ms, 0));
}

void CaptureAnalyser::AnalyseOpeningSilence(RotatingFixedBuffers& prev, RotatingFixedBuffers& own, int& handedOn)
{
    if (!m_openingCallback) {
        m_phase = Phase::CapturingSound;
        AnalyseSoundCapture(prev, own, handedOn);
        return;
    }

    unsigned char** slot = prev.BeginRead();
    const bool voice = VoiceActive(slot, prev.Size());

    if (!m_calibrating && voice) {
        if (m_keepOpeningAudio && m_openingRing) {
            // The voiced buffer queues behind the opening audio, so the file keeps the order
            // in which the buffers were heard.
            m_openingSamples = static_cast<unsigned long>(m_openingHeld) * prev.Size()
                / static_cast<unsigned long>(BytesPerSample());
            m_openingRing->BeginWrite();
            m_openingRing->WriteSwap(slot);
            m_openingRing->EndWrite();
            prev.EndRead();
            ++m_openingHeld;
            m_transferring = true;
            (void)TransferPreliminarySilence(own, handedOn);
        } else {
            // Already analysed and denoised: analysing it again would denoise it twice.
            HandOn(prev, own, handedOn);
        }
        m_keepOpeningAudio = false;
        m_openingCallback = nullptr;
        m_openingUser = nullptr;
        m_timingSilence = false;
        m_phase = Phase::CapturingSound;
        return;
    }

    if (SilenceLasted(m_openingTimeOutMs)) {
        const Callback callback = m_openingCallback;
        void* const user = m_openingUser;
        m_openingCallback = nullptr;
        m_openingUser = nullptr;
        m_trailingCallback = nullptr;
        m_trailingUser = nullptr;
        m_timingSilence = false;
        m_phase = Phase::CapturingSound;
        // Capture goes on until the owner stops it; this buffer is its first.
        HandOn(prev, own, handedOn);
        callback(user);
        return;
    }

    if (m_keepOpeningAudio && m_openingRing) {
        if (m_openingHeld == m_openingCapacity) {
            m_openingRing->BeginRead();
            m_openingRing->EndRead();
            --m_openingHeld;
        }
        m_openingRing->BeginWrite();
        m_openingRing->WriteSwap(slot);
        m_openingRing->EndWrite();
        prev.EndRead();
        ++m_openingHeld;
        return;
    }
    HandOn(prev, own, handedOn);
}

bool CaptureAnalyser::TransferPreliminarySilence(RotatingFixedBuffers& own, int& handedOn)
{
    while (m_openingHeld > 0) {
        if (!own.TestWrite())
            return false;
        HandOn(*m_openingRing, own, handedOn);
        --m_openingHeld;
    }
    m_transferring = false;
    return true;
}

void CaptureAnalyser::AnalyseSoundCapture(RotatingFixedBuffers& prev, RotatingFixedBuffers& own, int& handedOn)
{
    const bool voice = VoiceActive(prev.BeginRead(), prev.Size());
    if (!m_calibrating) {
        if (voice) {
            m_timingSilence = false;
        } else if (m_trailingCallback && SilenceLasted(m_trailingSilenceMs)) {
            const Callback callback = m_trailingCallback;
            void* const user = m_trailingUser;
            m_trailingCallback = nullptr;
            m_trailingUser = nullptr;
            m_phase = Phase::Finished;
            // The buffer that completed the silence is not recorded either.
            prev.EndRead();
            callback(user);
            return;
        }
    }
    HandOn(prev, own, handedOn);
}

bool CaptureAnalyser::VoiceActive(unsigned char** slot, unsigned long bytes)
{
    if (!m_analysable)
        return false;

    const unsigned long frameSamples = bytes / (2 * kFramesPerBuffer);
    // Frames start on whole samples.
    const unsigned long frameStride = (bytes / kFramesPerBuffer) & ~1ul;
    bool voice[kFramesPerBuffer] = {};
    double rms[kFramesPerBuffer] = {};
    for (int f = 0; f < kFramesPerBuffer; ++f) {
        short* frame = reinterpret_cast<short*>(*slot + static_cast<unsigned long>(f) * frameStride);
        // The detector and the loudness see the raw sound; the file gets it denoised.
        voice[f] = m_detector->IsVoice(frame);
        double sumOfSquares = 0;
        for (unsigned long i = 0; i < frameSamples; ++i)
            sumOfSquares += static_cast<double>(frame[i]) * static_cast<double>(frame[i]);
        rms[f] = std::sqrt(sumOfSquares / static_cast<double>(frameSamples));
        if (m_preprocessor->DenoiserOn())
            m_preprocessor->PreprocessAudio(frame, nullptr);
    }

    if (m_calibrating) {
        ++m_buffersAnalysed;
        if (m_buffersAnalysed >= m_calibrationBuffers) {
            m_calibrating = false;
        } else {
            // The first buffers after a start carry the device's settling, not the room.
            if (m_buffersAnalysed > kIgnoredCalibrationBuffers) {
                // Only frames the detector does not call voice are background noise: a
                // speaker who starts at once must not set the level his voice is measured by.
                for (int f = 0; f < kFramesPerBuffer; ++f) {
                    if (rms[f] <= std::numeric_limits<double>::epsilon() || voice[f])
                        continue;
                    if (rms[f] > m_noiseLevel)
                        m_noiseLevel = rms[f];
                }
            }
            return false;
        }
    }

    const double threshold = kLoudnessFactor * m_noiseLevel;
    int counted = 0;
    for (int f = 0; f < kFramesPerBuffer; ++f) {
        if (voice[f] && rms[f] > threshold)
            ++counted;
    }
    return counted >= 2;
}

} // namespace Orvex
