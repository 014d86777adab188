/*
 * Reads lines, splits them into words and dispatches on the first one: a few words are handled
 * here, the others go to runInSession with the shared context. The reader is told after each
 * dispatched command so that it can drop what it has cached. Failures do not end the loop unless
 * bail is set; their code is kept for the return value.
 */
#include "qords/shell/shell_loop.h"

#include <algorithm>

#include "qords/app/command_line.h"
#include "qords/client/command_error.h"
#include "qords/shell/command_catalog.h"
#include "qords/shell/command_words.h"

namespace qor::qords {

namespace {

int printHelp(CommandContext& context, const std::vector<std::string>& words) {
  std::vector<CatalogEntry> catalog = shellCommandCatalog(context);
  if (words.size() > 1) {
    bool known = std::any_of(catalog.begin(), catalog.end(),
                             [&](const CatalogEntry& entry) { return entry.name == words[1]; });
    // The catalog leaves out the shell command, so help shell is answered as unknown too.
    if (!known) {
      std::fprintf(context.err(), "qords: error: unknown command '%s' (help lists them)\n",
                   words[1].c_str());
      return static_cast<int>(ExitCode::kUsage);
    }
    return runInSession({words[1], "--help"}, context);
  }
  size_t width = 0;
  for (const CatalogEntry& entry : catalog) width = std::max(width, entry.name.size());
  std::FILE* out = context.out();
  std::fprintf(out, "Each line is one qords command without \"qords\" and its global options:\n");
  for (const CatalogEntry& entry : catalog) {
    // A description's first line; help COMMAND shows the rest.
    std::string summary = entry.description.substr(0, entry.description.find('\n'));
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), entry.name.c_str(),
                 summary.c_str());
  }
  std::fprintf(out,
               "help COMMAND shows a command's options; exit, .quit or the end of input ends "
               "the shell.\n");
  std::fflush(out);
  return static_cast<int>(ExitCode::kDone);
}

int refuseNestedShell(CommandContext& context) {
  std::fprintf(context.err(), "qords: error: the shell cannot run inside the shell\n");
  return static_cast<int>(ExitCode::kUsage);
}

}  // namespace

int runShell(CommandContext& context, LineReader& reader, const ShellOptions& options) {
  int result = static_cast<int>(ExitCode::kDone);
  while (std::optional<std::string> line = reader.readLine()) {
    size_t first = line->find_first_not_of(" \t");
    // Only a # that is the first nonblank character makes a comment; this is tested on the raw
    // line, before quotes are taken off.
    if (first == std::string::npos || (*line)[first] == '#') continue;
    std::vector<std::string> words = commandWords(*line);
    // commandWords drops empty words, so a line that is not blank may still give none, and front()
    // below needs one.
    if (words.empty()) continue;
    const std::string& command = words.front();
    if (command == "exit" || command == ".quit") break;
    int code;
    if (command == "help") {
      code = printHelp(context, words);
    } else if (command == "shell") {
      code = refuseNestedShell(context);
    } else {
      code = runInSession(words, context);
    }
    reader.afterCommand();
    if (code != static_cast<int>(ExitCode::kDone)) {
      // A later success does not reset this: a failure followed by a good command still returns
      // the failure's code.
      result = code;
      if (options.bail) break;
    }
  }
  return result;
}

}  // namespace qor::qords
