#pragma once

#include "server/db/Session.h"

#include <span>
#include <string_view>
#include <vector>

namespace CuemoraServer {

// The schema as an ordered list of steps; step i (from 0) brings the database to version i + 1.
// Each statement is written once for both databases; `{ID}` stands for an auto-numbered primary
// key and `{BLOB}` for a binary column, substituted per dialect. Steps already shipped never
// change: a new schema is a new step at the end.
struct SchemaStep {
    std::vector<std::string_view> statements;
};

std::span<const SchemaStep> SchemaSteps();

// A statement of a step with the dialect's types filled in.
std::string SchemaStatementText(std::string_view statement, Dialect dialect);

} // namespace CuemoraServer
