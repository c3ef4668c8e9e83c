#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CuemoraServer {

// The mail that carries a device code, in the server's own words: the request names only
// the language, so that nobody can have the server mail his own text to a stranger.
struct RegistrationMail {
    std::string subject;
    std::vector<std::string> paragraphs;
};

// The mail for `code` in `language` (its English name, in any case, as the application
// sends it); in English for a language the server has no text for.
RegistrationMail ComposeRegistrationMail(std::string_view language, const std::string& code);

} // namespace CuemoraServer
