#pragma once
// Runs the qords program in a process of its own, for what one process
// cannot show: a record lock another process holds, a library file the
// command's user may not write.
#include <string>
#include <vector>

#include "tests/qords/qords_fixture.h"

namespace qor::test {

// Runs `qords --root ROOT ARGUMENTS...` with `input` on standard input and
// waits for it. `asNobody`: when the test runs as root, the program runs as
// the user nobody (root writes any file, whatever its mode).
QordsRun runProgram(const std::string& root, const std::vector<std::string>& arguments,
                    const std::string& input = "", bool asNobody = false);

}  // namespace qor::test
