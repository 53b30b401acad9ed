#pragma once

#include <string>
#include <vector>

namespace sorvane::testing {

// Direct access to a database file for tests: to look at what an operation
// left behind, or to plant a fault (a trigger that aborts) in a real file.

// Runs `sql` (several statements allowed); fails the test on error.
void ExecSQL(const std::string& path, const std::string& sql);

// Every row of `sql`, columns joined by "|", NULL as "NULL".
std::vector<std::string> QuerySQL(const std::string& path, const std::string& sql);

// A textual dump of every row of every table (schema objects excluded), to
// compare a file before and after a failing operation.
std::string DumpRows(const std::string& path);

}  // namespace sorvane::testing
