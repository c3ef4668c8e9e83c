#pragma once

// The voice detector's C functions, which the audio-processing library exports without
// installing a header for them. The application reaches them only through
// VoiceActivityDetectorImp; the audio benchmark calls them directly as its reference.

#include <cstddef>
#include <cstdint>

extern "C" {

struct WebRtcVadInst;

// A new detector, to be initialised before use; null when memory ran out.
WebRtcVadInst* WebRtcVad_Create();
void WebRtcVad_Free(WebRtcVadInst* handle);
// Forgets all history and sets the default mode; 0 on success, -1 on failure.
int WebRtcVad_Init(WebRtcVadInst* handle);
// Aggressiveness 0 (least) to 3 (most); 0 on success, -1 on failure.
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
// One frame of 10, 20 or 30 ms at 8, 16, 32 or 48 kHz: 1 voice, 0 none, -1 error.
int WebRtcVad_Process(WebRtcVadInst* handle, int rate, const std::int16_t* frame, std::size_t samples);
}
