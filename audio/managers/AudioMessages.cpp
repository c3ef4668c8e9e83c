/*
 * Answers a speakerphone request at once by setting its done event; every message is left
 * unconsumed.
 */
#include "audio/managers/AudioMessages.h"

#include "foundation/Event.h"

namespace Orvex {

bool HandleAudioMessage(const AppMessage& message)
{
    if (const auto* speakerphone = dynamic_cast<const SpeakerPhoneInitMessage*>(&message)) {
        if (speakerphone->done)
            speakerphone->done->Set();
    }
    return false;
}

} // namespace Orvex
