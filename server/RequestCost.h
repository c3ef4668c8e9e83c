#pragma once

#include <cstdint>

// What the request a connection thread serves has cost so far: the database statements it
// ran and the messages it sent or queued. The access log records both, so that what an
// abusive request costs the server can be seen and bounded.
namespace CuemoraServer::RequestCost {

inline thread_local std::uint64_t t_statements = 0;
inline thread_local std::uint64_t t_mails = 0;

inline void CountStatement() { ++t_statements; }
inline void CountMails(std::uint64_t mails) { t_mails += mails; }
inline void Reset()
{
    t_statements = 0;
    t_mails = 0;
}

} // namespace CuemoraServer::RequestCost
