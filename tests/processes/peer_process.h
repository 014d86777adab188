#pragma once
// A peer program (tests/peer) running as a process of its own over a root
// directory of library files: the test writes command lines to its standard
// input and reads its answer lines from its standard output, and may kill
// it with SIGKILL at any moment.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace qor::test {

// Why no peer can be started here (the program was not built for this
// platform, or is missing); empty when one can.
std::string peerUnavailable();

class PeerProcess {
 public:
  // How long a test waits for one answer before it counts the peer as hung.
  static constexpr std::chrono::milliseconds kAnswerTimeout{20000};

  // Starts the peer over `root`; started() tells whether that worked.
  explicit PeerProcess(const std::string& root);
  // Closes the peer's input and waits for it to end; kills it when it does
  // not end within a few seconds.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Why the start failed.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return pid_; }
  // Whether the process is gone (killed or finished) and waited for.
  bool ended() const { return ended_; }

  // Sends one command line and returns its answer line; on no answer within
  // kAnswerTimeout (or the end of the peer's output), a test failure and "".
  std::string ask(const std::string& command);
  void send(const std::string& line);
  // The next line the peer wrote; nullopt at the end of its output or when
  // none came within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = kAnswerTimeout);
  // SIGKILL, then waits for the process to be gone. What it wrote before
  // stays readable with readLine until the end of its output.
  void kill();
  // Closes the peer's input and waits for it to end: its exit status, or
  // 128 + the signal that ended it.
  int finish();

 private:
  int wait();

  pid_t pid_ = -1;
  int input_ = -1;   // the peer's standard input
  int output_ = -1;  // its standard output
  bool ended_ = false;
  int status_ = -1;
  std::string buffer_;
  bool outputEnded_ = false;
  std::string failure_;
};

}  // namespace qor::test
