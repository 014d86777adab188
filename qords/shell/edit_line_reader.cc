#ifndef _WIN32

#include "qords/shell/edit_line_reader.h"

#include <editline/readline.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qor::qords {

namespace {

// libedit's completion callbacks are plain functions: the reader that is
// reading, and the candidates of the word being completed.
ShellCompleter* activeCompleter = nullptr;
std::vector<std::string> pendingCandidates;
size_t nextCandidate = 0;

// Blanks separate words; a comma or = separates column names from one
// another and from an option (--columns Name,Age  --set Age=3).
char kWordBreaks[] = " \t\n\"'`=,";

constexpr int kHistoryLines = 1000;

char* candidateGenerator(const char* /*text*/, int state) {
  if (state == 0) nextCandidate = 0;
  if (nextCandidate >= pendingCandidates.size()) return nullptr;
  // libedit frees each match with free().
  return strdup(pendingCandidates[nextCandidate++].c_str());
}

char** completeWord(const char* text, int start, int /*end*/) {
  // Nothing of ours fits: no file names either, they are never what a
  // command wants here.
  rl_attempted_completion_over = 1;
  if (activeCompleter == nullptr) return nullptr;
  std::string before(rl_line_buffer, static_cast<size_t>(start));
  pendingCandidates = activeCompleter->candidates(before, text);
  if (pendingCandidates.empty()) return nullptr;
  // libedit appends this character to a word it completed whole.
  const std::string& suffix = activeCompleter->suffix();
  rl_completion_append_character = suffix.empty() ? '\0' : suffix.front();
  return rl_completion_matches(text, candidateGenerator);
}

}  // namespace

EditLineReader::EditLineReader(CommandContext& context, std::string historyPath)
    : context_(context),
      completer_(context, shellCommandCatalog(context)),
      historyPath_(std::move(historyPath)) {
  rl_readline_name = "qords";
  rl_instream = context.in();
  rl_outstream = context.out();
  rl_initialize();
  rl_basic_word_break_characters = kWordBreaks;
  rl_completer_word_break_characters = kWordBreaks;
  rl_attempted_completion_function = completeWord;
  activeCompleter = &completer_;
  using_history();
  stifle_history(kHistoryLines);
  // A first run has no history file yet.
  if (!historyPath_.empty()) read_history(historyPath_.c_str());
}

EditLineReader::~EditLineReader() {
  activeCompleter = nullptr;
  rl_attempted_completion_function = nullptr;
}

void EditLineReader::saveHistory() {
  if (historyPath_.empty() || historyFailed_) return;
  int error = write_history(historyPath_.c_str());
  if (error != 0) {
    // Said once: the shell works on without a history file.
    historyFailed_ = true;
    context_.note("qords: the history could not be kept in " + historyPath_ + ": " +
                  std::strerror(error));
  }
}

std::optional<std::string> EditLineReader::readLine() {
  char* typed = readline(kShellPrompt);
  if (typed == nullptr) {
    // Ctrl-D: the next prompt of the user's own shell starts on a line of
    // its own.
    std::fputs("\n", context_.out());
    std::fflush(context_.out());
    return std::nullopt;
  }
  std::string line(typed);
  std::free(typed);
  if (line.find_first_not_of(" \t") != std::string::npos && line != lastAdded_) {
    add_history(line.c_str());
    lastAdded_ = line;
    // Written at once, so that a shell ended by Ctrl-C or a kill keeps it.
    saveHistory();
  }
  return line;
}

}  // namespace qor::qords

#endif
