/*
 * Turns a client address into the key its rate limits count under, parsing it with inet_pton. IPv4
 * text is returned as written, IPv6 loses any zone, mapped IPv4 addresses come back as dotted
 * IPv4, and other IPv6 addresses are reduced to their first 8 bytes plus "/64".
 */
#include "server/security/ClientGroup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace CuemoraServer {

std::string ClientGroup(std::string_view address)
{
    const std::string text(address);
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return text;
    std::array<unsigned char, 16> v6 {};
    // A zone ("%eth0") names the sender's interface, not the sender.
    const std::string bare = text.substr(0, text.find('%'));
    if (inet_pton(AF_INET6, bare.c_str(), v6.data()) != 1)
        return text;
    static constexpr unsigned char kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    char written[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(v6.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
        std::memcpy(&v4, v6.data() + 12, 4);
        inet_ntop(AF_INET, &v4, written, sizeof written);
        return written;
    }
    // Example: "2001:db8::1" becomes "2001:db8::/64".
    std::fill(v6.begin() + 8, v6.end(), 0);
    inet_ntop(AF_INET6, v6.data(), written, sizeof written);
    return std::string(written) + "/64";
}

} // namespace CuemoraServer
