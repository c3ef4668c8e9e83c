#include "audio/testing/VirtualAudio.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Orvex::Testing {

namespace {

    const std::string kScript = CUEMORA_SOURCE_DIR "/scripts/virtual_audio.sh";

} // namespace

std::string VirtualAudio::Start()
{
    if (std::getenv("PULSE_SERVER") || !m_dir.empty())
        return {};
    char dir[] = "/tmp/cuemora-audio.XXXXXX";
    if (!mkdtemp(dir))
        return "no folder for the sound server";
    m_dir = dir;
    // With this process's id, the script stops the server should this process crash.
    const std::string command = kScript + " start " + m_dir + " " + std::to_string(getpid());
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return "the sound server's script could not be run";
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    if (pclose(out) != 0 || !read)
        return "the virtual sound server did not start";
    std::string server = line;
    server.erase(server.find_last_not_of("\r\n") + 1);
    setenv("PULSE_SERVER", server.c_str(), 1);
    // Clients keep the server's cookie there rather than in the home folder.
    setenv("PULSE_COOKIE", (m_dir + "/cookie").c_str(), 1);
    return {};
}

void VirtualAudio::Stop()
{
    if (m_dir.empty())
        return;
    const std::string command = kScript + " stop " + m_dir;
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "the virtual sound server in %s did not stop\n", m_dir.c_str());
    m_dir.clear();
}

} // namespace Orvex::Testing
