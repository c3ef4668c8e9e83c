#pragma once

#include "server/db/DatabaseError.h"

#include <string_view>

namespace Poco {
class Exception;
}

namespace CuemoraServer {

// Turns an exception of Poco's data libraries into the layer's DatabaseError, sorting out the
// failures worth a retry. The message keeps the database's first line and SQLSTATE but drops the
// detail lines, which can quote the values of the offending row. Internal to server/db.
DatabaseError DatabaseErrorFrom(const Poco::Exception& exception, std::string_view context);

// The error of a PostgreSQL failure with SQLSTATE `state` (empty when there is none) and the
// server's message; a broken connection (`connectionLost`) may be tried again.
DatabaseError PostgreSQLError(std::string_view state, std::string_view message, bool connectionLost);

} // namespace CuemoraServer
