#pragma once

#include "server/mail/OutgoingMail.h"

#include <string>
#include <string_view>
#include <vector>

namespace CuemoraServer {

// A message with the subject and the paragraphs as a simple HTML page and as plain text;
// the recipient is left for the caller. The paragraphs are the application's texts and
// the codes the server adds, all from users: the HTML part escapes every character that
// means something in HTML. The one piece of markup the application's texts carry, a line
// break ("<br>", "<br/>", "<br />"), and a line feed become line breaks in both parts.
OutgoingMail BuildMail(std::string_view subject, const std::vector<std::string>& paragraphs);

// `text` with &, <, >, " and ' as character references.
std::string EscapeHtml(std::string_view text);

} // namespace CuemoraServer
