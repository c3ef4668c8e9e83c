#pragma once

#include <string>

namespace CuemoraServer::Testing {

// The PostgreSQL cluster the test command starts for a run and names in
// CUEMORA_TEST_POSTGRESQL: its libpq connection string (a "postgresql:" prefix dropped),
// or empty when none is named.
std::string TestClusterConnection();

// Whether a test that needs the cluster must fail without it rather than skip: on CI, where
// the test command always starts one, a skip would pass the backend's tests unrun.
bool TestClusterRequired();

} // namespace CuemoraServer::Testing
