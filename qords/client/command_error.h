#pragma once
// How a qords command ends when it cannot do what it was asked: the exit
// code a shell script sees and the one line the user reads.
#include <stdexcept>
#include <string>

namespace qor::qords {

// Exit codes: 0 done, 1 the command line was wrong, 2 the DataSet (or the
// host behind it) refused, 3 reading or writing a file or the system failed.
enum class ExitCode : int { kDone = 0, kUsage = 1, kRefused = 2, kSystem = 3 };

// A command's failure; what() is the message without the "qords: error: ".
class CommandError : public std::runtime_error {
 public:
  CommandError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

inline CommandError usageError(const std::string& message) {
  return CommandError(ExitCode::kUsage, message);
}
inline CommandError refused(const std::string& message) {
  return CommandError(ExitCode::kRefused, message);
}
inline CommandError systemError(const std::string& message) {
  return CommandError(ExitCode::kSystem, message);
}
// A failure whose messages are already on standard error (the shell's
// failing commands): only its exit code is left to give, with no line more.
inline CommandError alreadyReported(ExitCode code) { return CommandError(code, ""); }

}  // namespace qor::qords
