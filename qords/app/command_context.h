#pragma once
// What every command gets: the global options, the session (started on
// first use, so --help and usage errors start no host) and where its output
// and messages go.
#include <cstdio>
#include <memory>
#include <string>

#include "qords/client/session.h"

namespace qor::qords {

struct GlobalOptions {
  std::string root;    // --root, else QOR_ROOT
  std::string engine;  // --engine, else QOR_ENGINE, else sqlite
  bool trace = false;
  bool quiet = false;
};

class CommandContext {
 public:
  CommandContext(GlobalOptions& options, std::FILE* in, std::FILE* out, std::FILE* err)
      : options_(options), in_(in), out_(out), err_(err) {}

  const GlobalOptions& options() const { return options_; }
  // The session over the storage the options name; started on first use.
  Session& session();
  // Ends the session (its DataSets must be closed), keeping what it changed
  // (Session::end, which may throw): the shell keeps one for its whole run,
  // a single command ends it on the way out.
  void endSession() {
    std::unique_ptr<Session> ending = std::move(session_);
    if (ending) ending->end();
  }
  bool hasSession() const { return session_ != nullptr; }

  // Standard input: records read from "-", the shell's lines.
  std::FILE* in() const { return in_; }
  std::FILE* out() const { return out_; }
  std::FILE* err() const { return err_; }
  // A note for the user on standard error, unless --quiet.
  void note(const std::string& text) const;
  // Whether the progress line may be shown: standard error is a terminal
  // and --quiet is off.
  bool showProgress() const;

 private:
  GlobalOptions& options_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  std::unique_ptr<Session> session_;
};

}  // namespace qor::qords
