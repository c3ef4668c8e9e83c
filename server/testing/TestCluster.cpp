#include "server/testing/TestCluster.h"

#include <cstdlib>
#include <string_view>

namespace CuemoraServer::Testing {

std::string TestClusterConnection()
{
    const char* value = std::getenv("CUEMORA_TEST_POSTGRESQL");
    std::string connection = value ? value : "";
    constexpr std::string_view kPrefix = "postgresql:";
    if (connection.rfind(kPrefix, 0) == 0)
        connection.erase(0, kPrefix.size());
    return connection;
}

bool TestClusterRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != 0 && std::string_view(ci) != "false";
}

} // namespace CuemoraServer::Testing
