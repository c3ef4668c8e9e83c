#pragma once

#include <string>

namespace Orvex::Testing {

// A private sound server with one null sink, "vsink", the default speaker, whose monitor
// is the default microphone (scripts/virtual_audio.sh). Start exports PULSE_SERVER for
// this process, so call it before the audio devices are first used. The server is stopped
// with the object, and by the script itself should this process end without it.
class VirtualAudio {
public:
    VirtualAudio() = default;
    ~VirtualAudio() { Stop(); }

    VirtualAudio(const VirtualAudio&) = delete;
    VirtualAudio& operator=(const VirtualAudio&) = delete;

    // Does nothing when PULSE_SERVER already names a server. Returns an error text, or an
    // empty one on success.
    std::string Start();
    void Stop();

private:
    std::string m_dir;
};

} // namespace Orvex::Testing
