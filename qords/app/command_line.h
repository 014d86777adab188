#pragma once
// One qords command line: the global options, the command and its options,
// run to an exit code (command_error.h). Errors are one line on `err`,
// "qords: error: ...".
#include <cstdio>
#include <string>
#include <vector>

#include "qords/app/command_context.h"

namespace qor::qords {

// The program's version, as --version prints it.
extern const char* const kVersion;

// Runs a whole program's arguments (without the program's name).
int runCommandLine(const std::vector<std::string>& arguments, std::FILE* in, std::FILE* out,
                   std::FILE* err);

// Runs one command of a session that is already going (the shell's lines):
// its global options are the session's; the arguments start with the command.
int runInSession(const std::vector<std::string>& arguments, CommandContext& context);

}  // namespace qor::qords
