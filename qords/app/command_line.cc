/*
 * Turns an argument list into one command run and an exit code. Both entry points build a CLI11
 * application, register the commands on it with a CommandContext and hand it to runApp, which runs
 * the command inside the parse and maps exceptions to codes and messages. runCommandLine owns the
 * options and the context, so it also ends the session and checks that the output was written.
 * runInSession borrows its context and leaves the session going.
 */
#include "qords/app/command_line.h"

#include <exception>
#include <new>

#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

const char* const kVersion = "qords 1.0 (DataSet module qoryhr2, V1M1 client)";

namespace {

constexpr const char* kDescription =
    "qords: reads, writes, creates, alters and exports the tables a qoryhr2 host serves,\n"
    "through the DataSet's client interface.";

void addGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--root", options.root,
                 "directory of the library files (default: $QOR_ROOT)")
      ->type_name("DIR");
  app.add_option("--engine", options.engine,
                 "where tables live: sqlite (files under the root, the default) or memory "
                 "(text table files under the root)")
      ->check(CLI::IsMember({"sqlite", "memory"}))
      ->type_name("ENGINE");
  app.add_flag("--trace", options.trace, "print the module's trace lines to standard error");
  app.add_flag("-q,--quiet", options.quiet, "print no notes or progress on standard error");
}

// Runs a parsed application, turning every failure into its exit code and
// one line on `err`.
int runApp(CLI::App& app, std::vector<std::string> arguments, std::FILE* out, std::FILE* err) {
  // CLI11's vector form of parse takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
    return static_cast<int>(ExitCode::kDone);
  } catch (const CLI::CallForHelp&) {
    // Help and version requests derive from CLI::ParseError too, so their handlers must stand
    // before that one, or they would end as usage errors.
    std::fputs(app.help().c_str(), out);
    return static_cast<int>(ExitCode::kDone);
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), out);
    return static_cast<int>(ExitCode::kDone);
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", kVersion);
    return static_cast<int>(ExitCode::kDone);
  } catch (const CLI::ParseError& e) {
    // A word that names no command leaves CLI11 asking for one.
    std::vector<std::string> left = app.remaining();
    if (app.get_subcommands().empty() && !left.empty() && !left.front().starts_with("-")) {
      std::fprintf(err, "qords: error: unknown command '%s' (qords --help lists them)\n",
                   left.front().c_str());
    } else {
      std::fprintf(err, "qords: error: %s\n", e.what());
    }
    return static_cast<int>(ExitCode::kUsage);
  } catch (const CommandError& e) {
    // An empty message passes on the exit code alone and prints nothing.
    if (*e.what() != '\0') std::fprintf(err, "qords: error: %s\n", e.what());
    return static_cast<int>(e.code());
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "qords: error: out of memory\n");
    return static_cast<int>(ExitCode::kSystem);
  } catch (const std::exception& e) {
    std::fprintf(err, "qords: error: %s\n", e.what());
    return static_cast<int>(ExitCode::kSystem);
  }
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::FILE* in, std::FILE* out,
                   std::FILE* err) {
  GlobalOptions options;
  // The context keeps a reference to the options, which still hold their defaults here; parsing
  // fills them before a command can start the session.
  CommandContext context(options, in, out, err);
  CLI::App app(kDescription, "qords");
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  addGlobalOptions(app, options);
  addCommands(app, context);
  int code = runApp(app, arguments, out, err);
  try {
    context.endSession();
  } catch (const std::exception& e) {
    std::fprintf(err, "qords: error: %s\n", e.what());
    // A command that already failed keeps its own code.
    if (code == 0) code = static_cast<int>(ExitCode::kSystem);
  }
  // Buffered output may fail only when flushed, for instance on a full disk, so a success is not
  // final until this passes.
  if (std::fflush(out) != 0 && code == 0) {
    std::fprintf(err, "qords: error: cannot write the output\n");
    code = static_cast<int>(ExitCode::kSystem);
  }
  return code;
}

int runInSession(const std::vector<std::string>& arguments, CommandContext& context) {
  CLI::App app(kDescription, "");
  // The global options are not registered on this application, so a line cannot change them for
  // the session.
  app.require_subcommand(1);
  addCommands(app, context);
  int code = runApp(app, arguments, context.out(), context.err());
  std::fflush(context.out());
  return code;
}

}  // namespace qor::qords
