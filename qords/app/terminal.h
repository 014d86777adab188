#pragma once
// Whether a stream is a terminal (progress lines and the shell's line
// editing only appear on one).
#include <cstdio>

namespace qor::qords {

bool isTerminal(std::FILE* stream);

}  // namespace qor::qords
