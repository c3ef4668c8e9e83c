#pragma once

#include "audio/device/InOutDeviceManager.h"

// The application's device manager. Its one addition answers the speakerphone request
// on the UI thread, which sets the request's event there (no speakerphone exists on this
// platform).
class CuemoraAudioDeviceManager final : public Orvex::InOutDeviceManager {
public:
    // Over PortAudio when `factory` is empty, else over the imps it makes (tests).
    explicit CuemoraAudioDeviceManager(ImpFactory factory);

    // Posts a speakerphone request to the UI thread and waits until it has been dealt
    // with. Not from the UI thread.
    void SendTurnOnSpeakerphoneMessage() override;
};
