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

} // namespace CuemoraServer
