/*
 * Gives each test a PostgreSQL schema of its own in a cluster whose connection string comes from
 * the environment. TestClusterConnection and TestClusterRequired read that environment. A
 * TestSchema creates its schema on construction and drops it on destruction. Each step opens its
 * own admin session from the stored connection string, so no session outlives a call. DatabaseUrl
 * tags server connections with the schema's name, which DropConnections later uses to find and end
 * them.
 */
#include "server/testing/TestCluster.h"

#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/Session.h>

#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>

namespace CuemoraServer::Testing {

std::string TestClusterConnection()
{
    const char* value = std::getenv("CUEMORA_TEST_POSTGRESQL");
    // An unset variable becomes an empty string, which callers take to mean no cluster was named.
    std::string connection = value ? value : "";
    constexpr std::string_view kPrefix = "postgresql:";
    // rfind from position 0 succeeds only when the text starts with the prefix, so a "postgresql:"
    // later in the string stays.
    if (connection.rfind(kPrefix, 0) == 0)
        connection.erase(0, kPrefix.size());
    return connection;
}

bool TestClusterRequired()
{
    const char* ci = std::getenv("CI");
    // Any non-empty value except "false" counts: CI="1" or even CI="0" makes the cluster required,
    // while CI="" or unset does not.
    return ci != nullptr && *ci != 0 && std::string_view(ci) != "false";
}

TestSchema::TestSchema(std::string adminConnection, const std::string& prefix)
    : m_adminConnection(std::move(adminConnection))
{
    std::random_device random;
    // Two random draws joined by underscores, for example prefix "core" giving core_<n>_<n>, keep
    // concurrent runs from picking the same schema.
    m_name = prefix + "_" + std::to_string(random()) + "_" + std::to_string(random());
    // The PostgreSQL connector is registered before any Session names "PostgreSQL".
    Poco::Data::PostgreSQL::Connector::registerConnector();
    Poco::Data::Session admin("PostgreSQL", m_adminConnection);
    admin << "CREATE SCHEMA " + m_name, Poco::Data::Keywords::now;
}

TestSchema::~TestSchema()
{
    // A destructor must not throw, so a failed connection or drop is swallowed here.
    try {
        Poco::Data::Session admin("PostgreSQL", m_adminConnection);
        // The cascade's notices name every table; nobody needs them.
        admin << "SET client_min_messages TO WARNING", Poco::Data::Keywords::now;
        admin << "DROP SCHEMA " + m_name + " CASCADE", Poco::Data::Keywords::now;
    } catch (const Poco::Exception&) {
        // The cluster is gone with the run; the schema goes with it.
    }
}

std::string TestSchema::DatabaseUrl() const
{
    // The "postgresql:" prefix is put back for the server's database setting; search_path points
    // unqualified tables at this schema and application_name lets DropConnections find these
    // connections.
    return "postgresql:" + m_adminConnection + " options=-csearch_path=" + m_name + " application_name=" + m_name;
}

std::int64_t TestSchema::DropConnections() const
{
    // A fresh admin session without the schema's application_name, so the query below does not
    // count or end it.
    Poco::Data::Session admin("PostgreSQL", m_adminConnection);
    Poco::Int64 dropped = 0;
    std::string name = m_name;
    // COUNT over pg_terminate_backend calls it once per matching backend and returns how many rows
    // matched; zero when no server connection is open.
    admin << "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = $1",
        Poco::Data::Keywords::into(dropped), Poco::Data::Keywords::use(name), Poco::Data::Keywords::now;
    return dropped;
}

} // namespace CuemoraServer::Testing
