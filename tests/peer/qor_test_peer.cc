// The peer program of the tests across processes: a host of its own over
// SQLite files, serving DataSets of the module library as a second server
// process on the same files would, driven line by line by the test that
// started it (peer_commands.h).
//   qor_test_peer ROOT
// ROOT is the directory of the library files. Commands come on standard
// input, one answer line each on standard output, flushed at once: the test
// reads an answer before it sends the next command. At the end of the input
// the DataSets are closed and the host ends; exit status 0.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "host/host.h"
#include "host/storage_settings.h"
#include "tests/peer/peer_commands.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  try {
    qor::host::Host host(qor::host::openStorage({.engine = "sqlite", .root = argv[1]}));
    // A peer serves: nobody reads call records, and the writer runs long.
    host.recordCalls(false);
    qor::host::HostContext ctx(host);
    qor::peer::PeerCommands commands(host, ctx);
    auto say = [](const std::string& line) {
      std::fputs(line.c_str(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    };
    for (std::string line; std::getline(std::cin, line);) {
      if (std::optional<int> status = commands.run(line, say)) return *status;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qor_test_peer: %s\n", e.what());
    return 1;
  }
  return 0;
}
