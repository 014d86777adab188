/*
 * Runs a peer program as a child process and exchanges lines with it over two pipes. The
 * constructor spawns it with the pipes as its standard input and output; ask writes a command and
 * takes one line back through readLine, which keeps bytes beyond that line in buffer_. finish
 * closes the input and kill sends SIGKILL, and both reap the child through wait, which sets ended_
 * so that it is not waited for again. The destructor also closes the input, but polls for the end
 * and falls back on kill.
 */
#include "tests/processes/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace qor::test {

namespace {

using Clock = std::chrono::steady_clock;

// A write to a peer that has died must fail, not end the test program.
void ignoreBrokenPipes() {
  // The initializer runs once, at the first peer. The signal is ignored in the whole test program,
  // and a write to a dead peer then fails with EPIPE.
  static const bool ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

}  // namespace

std::string peerUnavailable() {
#ifndef QOR_TEST_PEER
  return "the peer program is built for Linux only";
#else
  if (access(QOR_TEST_PEER, X_OK) != 0) {
    return std::string("the peer program ") + QOR_TEST_PEER + " cannot be run: " + std::strerror(errno);
  }
  return std::string();
#endif
}

PeerProcess::PeerProcess(const std::string& root) {
#ifndef QOR_TEST_PEER
  (void)root;
  failure_ = peerUnavailable();
#else
  ignoreBrokenPipes();
  int toPeer[2];
  int fromPeer[2];
  // Close-on-exec: another peer started later must not hold this one's
  // pipes, or this one would never see the end of its input.
  if (pipe2(toPeer, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (pipe2(fromPeer, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + std::strerror(errno);
    close(toPeer[0]);
    close(toPeer[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves close-on-exec off on the copies, so the peer keeps these two ends while the
  // original descriptors close at its exec.
  posix_spawn_file_actions_adddup2(&actions, toPeer[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromPeer[1], STDOUT_FILENO);
  std::string program = QOR_TEST_PEER;
  char* argv[] = {program.data(), const_cast<char*>(root.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The peer has its own copies. Were the write end of its output left open here, readLine would
  // never see that output end.
  close(toPeer[0]);
  close(fromPeer[1]);
  // posix_spawn returns the error number itself, so errno is not read here.
  if (rc != 0) {
    failure_ = "starting " + program + ": " + std::strerror(rc);
    close(toPeer[1]);
    close(fromPeer[0]);
    return;
  }
  pid_ = pid;
  input_ = toPeer[1];
  output_ = fromPeer[0];
#endif
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0 && !ended_) {
    if (input_ >= 0) {
      close(input_);
      input_ = -1;
    }
    // A peer that hangs at the end is killed rather than waited for forever.
    for (auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ended_) kill();
  }
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
}

void PeerProcess::send(const std::string& line) {
  std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(input_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "peer " << pid_ << " takes no more input: " << std::strerror(errno);
      return;
    }
    written += static_cast<size_t>(n);
  }
}

std::optional<std::string> PeerProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // A line already buffered is returned first, even after the output has ended or with a timeout
    // of zero.
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (outputEnded_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outputEnded_ = true;
      // The next round returns nullopt; an unfinished last line stays in buffer_.
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::string PeerProcess::ask(const std::string& command) {
  send(command);
  std::optional<std::string> line = readLine();
  if (!line) {
    ADD_FAILURE() << "peer " << pid_ << " gave no answer to: " << command;
    return std::string();
  }
  return *line;
}

void PeerProcess::kill() {
  // Once a process is reaped its id can be given to another, so it must not be signalled again.
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

int PeerProcess::finish() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  return wait();
}

int PeerProcess::wait() {
  if (pid_ <= 0) return -1;
  if (!ended_) {
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ended_ = true;
    // SIGKILL is signal 9, so a killed peer gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

}  // namespace qor::test
