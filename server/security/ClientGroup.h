#pragma once

#include <string>
#include <string_view>

namespace CuemoraServer {

// The key under which the server's limits count a client address. An IPv6 address counts
// by its /64 network, which one subscriber or host gets whole, so that stepping through it
// gains nothing; an IPv4 address, or one mapped into IPv6, counts alone. Text that is no
// address is its own key.
std::string ClientGroup(std::string_view address);

} // namespace CuemoraServer
