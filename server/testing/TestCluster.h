#pragma once

#include <cstdint>
#include <string>

namespace CuemoraServer::Testing {

// The PostgreSQL cluster the test command starts for a run and names in
// CUEMORA_TEST_POSTGRESQL: its libpq connection string (a "postgresql:" prefix dropped),
// or empty when none is named.
std::string TestClusterConnection();

// Whether a test that needs the cluster must fail without it rather than skip: on CI, where
// the test command always starts one, a skip would pass the backend's tests unrun.
bool TestClusterRequired();

// A schema of one test's own in the cluster, under a random name that starts with the
// prefix, so that runs never see each other's rows; dropped with all it holds at the end.
class TestSchema {
public:
    TestSchema(std::string adminConnection, const std::string& prefix);
    ~TestSchema();
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;

    const std::string& Name() const { return m_name; }

    // The database setting that puts a server's tables in this schema. Its connections carry
    // the schema's name, for DropConnections.
    std::string DatabaseUrl() const;

    // Ends every connection made through DatabaseUrl, as a restart of the database would;
    // answers how many there were.
    std::int64_t DropConnections() const;

private:
    std::string m_adminConnection;
    std::string m_name;
};

} // namespace CuemoraServer::Testing
