// qords shell: lines from a pipe run as separate runs would, the shell's own
// words, exit codes and --bail; how lines split into words; what Tab offers;
// and on a pseudo-terminal, line editing, history across runs and completion
// as a person types them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "qords/app/command_context.h"
#include "qords/shell/command_catalog.h"
#include "qords/shell/command_words.h"
#include "qords/shell/completion.h"
#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

// The output of the given command lines run one qords run each, one after
// another, as the shell's output of the same lines must be.
struct SeparateRuns {
  std::string out;
  std::string err;
  int lastFailure = 0;
};

// ---------------------------------------------------------------------------
// Lines from a pipe (in process: standard input is a file, never a terminal)

struct ShellScript {
  const char* name;
  std::string input;
  // The lines the shell must run, as separate runs; the others it skips or
  // never reaches.
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> shellOptions = {};
};

void PrintTo(const ShellScript& script, std::ostream* out) { *out << script.name; }

class ShellScriptTest : public QordsTest, public ::testing::WithParamInterface<ShellScript> {
 protected:
  SeparateRuns separately(const std::vector<std::vector<std::string>>& runs) {
    SeparateRuns result;
    for (const std::vector<std::string>& arguments : runs) {
      QordsRun one = run(arguments);
      result.out += one.out;
      result.err += one.err;
      if (one.code != 0) result.lastFailure = one.code;
    }
    return result;
  }
};

TEST_P(ShellScriptTest, RunsTheLinesAsSeparateRunsWould) {
  const ShellScript& script = GetParam();
  std::vector<std::string> arguments = {"shell"};
  arguments.insert(arguments.end(), script.shellOptions.begin(), script.shellOptions.end());
  QordsRun shell = runWithInput(arguments, script.input);
  SeparateRuns expected = separately(script.runs);
  EXPECT_EQ(shell.out, expected.out);
  EXPECT_EQ(shell.err, expected.err);
  EXPECT_EQ(shell.code, expected.lastFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ShellScriptTest,
    ::testing::Values(
        ShellScript{"TwoCommands",
                    "describe DEMO.CLASS\ntables DEMO\n",
                    {{"describe", "DEMO.CLASS"}, {"tables", "DEMO"}}},
        ShellScript{"CommentsAndBlankLinesAreSkipped",
                    "# the sample\n\n   \n\t# indented comment\ndescribe DEMO.CLASS\n\n",
                    {{"describe", "DEMO.CLASS"}}},
        ShellScript{"ExitEnds", "tables DEMO\nexit\ndescribe DEMO.CLASS\n", {{"tables", "DEMO"}}},
        ShellScript{"QuitEnds", "tables DEMO\n.quit\ndescribe DEMO.CLASS\n", {{"tables", "DEMO"}}},
        ShellScript{"LastLineWithoutLineEnd", "tables DEMO\ndescribe DEMO.CLASS",
                    {{"tables", "DEMO"}, {"describe", "DEMO.CLASS"}}},
        ShellScript{"WindowsLineEnds", "tables DEMO\r\ndescribe DEMO.CLASS -o json\r\n",
                    {{"tables", "DEMO"}, {"describe", "DEMO.CLASS", "-o", "json"}}},
        ShellScript{"QuotedWordsAndOptionValues",
                    "describe \"DEMO.CLASS\" --output='json'\ndescribe 'DEMO.NO PE'\n",
                    {{"describe", "DEMO.CLASS", "--output", "json"}, {"describe", "DEMO.NO PE"}}},
        ShellScript{"AFailureDoesNotStopTheShell",
                    "describe DEMO.NOPE\ntables DEMO\n",
                    {{"describe", "DEMO.NOPE"}, {"tables", "DEMO"}}},
        ShellScript{"TheLastFailureGivesTheExitCode",
                    "describe DEMO.NOPE\nfrobnicate\ntables DEMO\n",
                    {{"describe", "DEMO.NOPE"}, {"frobnicate"}, {"tables", "DEMO"}}},
        ShellScript{"BailStopsAtTheFirstFailure",
                    "tables DEMO\ndescribe DEMO.NOPE\ndescribe DEMO.CLASS\n",
                    {{"tables", "DEMO"}, {"describe", "DEMO.NOPE"}},
                    {"--bail"}},
        ShellScript{"BailWithoutFailureRunsEverything",
                    "tables DEMO\ndescribe DEMO.CLASS\n",
                    {{"tables", "DEMO"}, {"describe", "DEMO.CLASS"}},
                    {"--bail"}}),
    [](const ::testing::TestParamInfo<ShellScript>& script) { return script.param.name; });

TEST_F(QordsTest, ShellInsideTheShellIsRefusedAndTheShellGoesOn) {
  QordsRun shell = runWithInput({"shell"}, "shell\ntables DEMO\n");
  EXPECT_EQ(shell.code, 1);
  EXPECT_EQ(shell.err, "qords: error: the shell cannot run inside the shell\n");
  EXPECT_EQ(shell.out, run({"tables", "DEMO"}).out);
}

TEST_F(QordsTest, ShellHelpListsEveryCommandOnALineOfItsOwn) {
  QordsRun shell = runWithInput({"shell"}, "help\n");
  EXPECT_EQ(shell.code, 0) << shell.err;
  std::vector<std::string> lines;
  std::istringstream text(shell.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u) << shell.out;
  // Between the heading and the closing line: "  NAME  what it does", one
  // line each, with no line of a longer description in between.
  std::set<std::string> listed;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].starts_with("  ")) << lines[i];
    listed.insert(lines[i].substr(2, lines[i].find(' ', 2) - 2));
  }
  std::set<std::string> commands = {"tables", "describe", "read",  "add",  "update", "delete",
                                    "create", "alter",    "label", "type", "import", "export"};
  EXPECT_EQ(listed, commands) << shell.out;
  EXPECT_EQ(lines.size(), commands.size() + 2) << shell.out;
}

TEST_F(QordsTest, ShellHelpOfACommandShowsItsOptions) {
  QordsRun shell = runWithInput({"shell"}, "help describe\n");
  EXPECT_EQ(shell.code, 0) << shell.err;
  EXPECT_NE(shell.out.find("--output"), std::string::npos) << shell.out;
  EXPECT_EQ(shell.out.find("\n  tables "), std::string::npos) << shell.out;
}

TEST_F(QordsTest, ShellHelpOfAnUnknownCommandIsAUsageErrorAndTheShellGoesOn) {
  QordsRun shell = runWithInput({"shell"}, "help frobnicate\nhelp shell\ntables DEMO\n");
  EXPECT_EQ(shell.code, 1);
  EXPECT_EQ(shell.err,
            "qords: error: unknown command 'frobnicate' (help lists them)\n"
            "qords: error: unknown command 'shell' (help lists them)\n");
  EXPECT_EQ(shell.out, run({"tables", "DEMO"}).out);
}

TEST_F(QordsTest, ShellHelpNamesWhereTheHistoryIsKept) {
  QordsRun help = run({"shell", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("$QORDS_HISTORY"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("~/.qords_history"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--bail"), std::string::npos) << help.out;
}

TEST_F(QordsTest, ShellWithoutInputEndsAtOnceAndSucceeds) {
  QordsRun shell = runWithInput({"shell"}, "");
  EXPECT_EQ(shell.code, 0);
  EXPECT_EQ(shell.out, "");
  EXPECT_EQ(shell.err, "");
}

// ---------------------------------------------------------------------------
// Words of a line

struct LineWords {
  const char* line;
  std::vector<std::string> words;
};

void PrintTo(const LineWords& c, std::ostream* out) { *out << '[' << c.line << ']'; }

class CommandWordsTest : public ::testing::TestWithParam<LineWords> {};

TEST_P(CommandWordsTest, SplitAsCliElevenSplitsACommandLine) {
  EXPECT_EQ(qords::commandWords(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandWordsTest,
    ::testing::Values(
        LineWords{"", {}}, LineWords{"  \t ", {}},
        LineWords{"  describe   DEMO.CLASS  ", {"describe", "DEMO.CLASS"}},
        LineWords{"update T --set \"Name=Al Bo\"", {"update", "T", "--set", "Name=Al Bo"}},
        LineWords{"read T --columns='Name,Age'", {"read", "T", "--columns", "Name,Age"}},
        LineWords{"a 'b c' `d e` \"f\"", {"a", "b c", "d e", "f"}},
        LineWords{"a \"say \\\"hi\\\"\"", {"a", "say \"hi\""}},
        LineWords{"a 'unclosed b", {"a", "unclosed b"}}));

// ---------------------------------------------------------------------------
// Completion

struct CompletionCase {
  const char* before;
  const char* word;
  std::vector<std::string> offered;
  const char* suffix = " ";  // what follows the completed word
};

void PrintTo(const CompletionCase& c, std::ostream* out) {
  *out << '[' << c.before << '|' << c.word << ']';
}

class CompletionTest : public QordsTest {
 protected:
  CompletionTest()
      : context_(options_, stdin, stdout, stderr),
        completer_(context_, qords::shellCommandCatalog(context_)) {
    options_.root = root();
  }
  ~CompletionTest() override { context_.endSession(); }

  qords::GlobalOptions options_;
  qords::CommandContext context_;
  qords::ShellCompleter completer_;
};

class CompletionCaseTest : public CompletionTest,
                           public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionCaseTest, OffersWhatFitsWhereTheCursorIs) {
  EXPECT_EQ(completer_.candidates(GetParam().before, GetParam().word), GetParam().offered);
  if (!GetParam().offered.empty()) {
    EXPECT_EQ(completer_.suffix(), GetParam().suffix);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, CompletionCaseTest,
    ::testing::Values(
        // The first word: commands and the shell's own words.
        CompletionCase{"", "desc", {"describe"}},
        CompletionCase{"  ", "de", {"delete", "describe"}},
        CompletionCase{"", "ex", {"exit", "export"}},
        CompletionCase{"", ".q", {".quit"}},
        CompletionCase{"", "sh", {}},
        CompletionCase{"", "zz", {}},
        CompletionCase{"help ", "ta", {"tables"}},
        CompletionCase{"help tables ", "", {}},
        // Tables, in any case, as the storage names them.
        CompletionCase{"describe ", "DEMO.C", {"DEMO.CLASS"}},
        CompletionCase{"describe ", "demo.cl", {"DEMO.CLASS"}},
        CompletionCase{"describe ", "", {"DEMO.CLASS"}},
        CompletionCase{"describe ", "WORK.", {}},
        CompletionCase{"tables ", "d", {"DEMO"}},
        CompletionCase{"tables DEMO ", "", {}},
        CompletionCase{"frobnicate ", "DEMO", {}},
        // A command's options.
        CompletionCase{"describe DEMO.CLASS ", "--o", {"--output"}},
        CompletionCase{"describe ", "--he", {"--help"}},
        // Columns, once a table is on the line, followed by what comes next:
        // more of a comma list, the = of COLUMN=VALUE, or a blank.
        CompletionCase{"read DEMO.CLASS --columns ", "He", {"Height"}, ""},
        CompletionCase{"read demo.class -c ", "a", {"Age"}, ""},
        CompletionCase{"read DEMO.CLASS --columns Name,", "W", {"Weight"}, ""},
        CompletionCase{"read DEMO.CLASS --columns=", "B", {"Born"}, ""},
        CompletionCase{"read DEMO.CLASS --format ", "he", {"Height"}, "="},
        CompletionCase{"update DEMO.CLASS 2 --set ", "We", {"Weight"}, "="},
        CompletionCase{"alter DEMO.CLASS ", "", {"Age", "Born", "Height", "Name", "Sex", "Weight"}},
        CompletionCase{"alter DEMO.CLASS ", "S", {"Sex"}, " "},
        // After NAME= comes a value, which nothing completes.
        CompletionCase{"update DEMO.CLASS --set Age=", "", {}},
        // A table that is not there offers no columns, only table names.
        CompletionCase{"read DEMO.NOPE --columns ", "He", {}}));

TEST_F(CompletionTest, AMadeOrAlteredTableIsOfferedOnceTheShellForgetsWhatItListed) {
  ASSERT_EQ(completer_.candidates("describe ", "DEMO.F"), std::vector<std::string>{});
  ASSERT_EQ(completer_.candidates("read DEMO.CLASS --columns ", "Hei"),
            std::vector<std::string>{"Height"});
  // Another command of the session makes a table and renames a column.
  qords::ColumnDefinition key;
  key.name = "Key";
  context_.session().create({"DEMO", "FRESH"}, {key})->close();
  auto dataset = context_.session().open({"DEMO", "CLASS"}, qords::OpenOptions{.update = true});
  qords::ClientDataSet::ColumnChange rename;
  rename.newName = "Stature";
  dataset->alter("Height", rename);
  dataset->close();
  // Until then it offers what it listed before.
  EXPECT_EQ(completer_.candidates("describe ", "DEMO.F"), std::vector<std::string>{});
  completer_.forgetTables();
  EXPECT_EQ(completer_.candidates("describe ", "DEMO.F"), std::vector<std::string>{"DEMO.FRESH"});
  EXPECT_EQ(completer_.candidates("read DEMO.FRESH --columns ", ""),
            std::vector<std::string>{"Key"});
  EXPECT_EQ(completer_.candidates("read DEMO.CLASS --columns ", "Hei"), std::vector<std::string>{});
  EXPECT_EQ(completer_.candidates("read DEMO.CLASS --columns ", "St"),
            std::vector<std::string>{"Stature"});
}

// ---------------------------------------------------------------------------
// On a pseudo-terminal

constexpr auto kWaitLimit = std::chrono::seconds(5);
constexpr const char* kPrompt = "qords> ";
constexpr const char* kLeftArrow = "\x1b[D";
constexpr const char* kUpArrow = "\x1b[A";
constexpr const char* kCtrlD = "\x04";
// Ctrl-A Ctrl-K: to the line's start, then cut to its end.
constexpr const char* kClearLine = "\x01\x0b";

// The program on a pseudo-terminal of its own, as a person at a terminal
// runs it: keys are typed to it and its screen is read back.
class TerminalProgram {
 public:
  // Starts `qords --root ROOT shell` with exactly `environment`.
  TerminalProgram(const std::string& root, const std::vector<std::string>& environment) {
    std::vector<std::string> arguments = {"qords", "--root", root, "shell"};
    // Everything the child needs is made before fork: after it, only exec.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    struct winsize size = {};
    size.ws_row = 40;
    size.ws_col = 200;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execve(QORDS_PROGRAM, argv.data(), envp.data());
      _exit(127);
    }
  }
  ~TerminalProgram() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Ends the program at once, as a kill does: nothing of it runs after.
  void kill() {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until `text` is on it past what earlier waits saw;
  // false when it does not come within the limit.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (true) {
      size_t found = visible().find(text, seen_);
      if (found != std::string::npos) {
        seen_ = found + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Waits for the prompt, then for the line editor to take the terminal
  // (its line mode off): keys typed before that would be the terminal's
  // own, echoed by it, and a Ctrl-D its end of file, lost to the editor.
  bool readyForKeys() {
    if (!waitFor(kPrompt)) return false;
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      termios mode = {};
      if (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
      readSome(1);
    }
    return false;
  }

  // Waits for the program's end; its exit code, or -1 when it does not end
  // within the limit (or ends by a signal).
  int exitCode() {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Drains the screen, so that the program never blocks writing to it.
      if (!readSome(20)) usleep(5000);
    }
    return -1;
  }

  // The screen's bytes as text: escape sequences that move the cursor or
  // clear the line dropped, carriage returns too.
  std::string visible() const {
    std::string text;
    for (size_t i = 0; i < screen_.size(); ++i) {
      char c = screen_[i];
      if (c == '\x1b' && i + 1 < screen_.size() && screen_[i + 1] == '[') {
        i += 2;
        while (i < screen_.size() && !(screen_[i] >= '@' && screen_[i] <= '~')) ++i;
        continue;
      }
      if (c == '\r' || c == '\a') continue;
      text += c;
    }
    return text;
  }

 private:
  bool readSome(int milliseconds) {
    pollfd watch = {master_, POLLIN, 0};
    if (poll(&watch, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has gone
    screen_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string screen_;
  size_t seen_ = 0;
};

class TerminalShellTest : public QordsTest {
 protected:
  TerminalShellTest() : history_(file("history")) {}

  // HOME and the history in the test's directory, so that no file of the
  // user's (~/.editrc, ~/.qords_history) is read or written; QORDS_HISTORY
  // is `history` unless that is empty.
  std::vector<std::string> environment(const std::string& history) const {
    std::vector<std::string> env = {"HOME=" + root(), "TERM=xterm", "LANG=C"};
    if (!history.empty()) env.push_back("QORDS_HISTORY=" + history);
    return env;
  }

  std::unique_ptr<TerminalProgram> start() { return startWithHistory(history_); }

  std::unique_ptr<TerminalProgram> startWithHistory(const std::string& history) {
    auto program = std::make_unique<TerminalProgram>(root(), environment(history));
    EXPECT_TRUE(program->started());
    EXPECT_TRUE(program->readyForKeys()) << program->visible();
    return program;
  }

  std::string history_;
};

TEST_F(TerminalShellTest, AMisspeltCommandIsFixedWithTheArrowKeysAndRuns) {
  auto shell = start();
  // "dscribe": the cursor goes back to after the d, an e goes in, and the
  // line runs as typed last.
  shell->type("dscribe DEMO.CLASS");
  for (size_t i = 0; i < std::strlen("scribe DEMO.CLASS"); ++i) shell->type(kLeftArrow);
  shell->type("e\r");
  EXPECT_TRUE(shell->waitFor("Offset-addressable  yes")) << shell->visible();
  EXPECT_EQ(shell->visible().find("unknown command"), std::string::npos) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type(kCtrlD);
  EXPECT_EQ(shell->exitCode(), 0) << shell->visible();
}

TEST_F(TerminalShellTest, UpArrowRepeatsTheLastCommandAndTheHistoryOutlivesTheRun) {
  {
    auto shell = start();
    shell->type("tables DEMO\r");
    ASSERT_TRUE(shell->waitFor("Pupils of class 4B")) << shell->visible();
    ASSERT_TRUE(shell->readyForKeys());
    shell->type(kUpArrow);
    shell->type("\r");
    EXPECT_TRUE(shell->waitFor("Pupils of class 4B")) << shell->visible();
    ASSERT_TRUE(shell->readyForKeys());
    shell->type(kCtrlD);
    EXPECT_EQ(shell->exitCode(), 0) << shell->visible();
  }
  EXPECT_NE(readText(history_).find("tables"), std::string::npos) << readText(history_);
  // The next run starts with that history: the up arrow brings the line back.
  auto next = start();
  next->type(kUpArrow);
  next->type("\r");
  EXPECT_TRUE(next->waitFor("Pupils of class 4B")) << next->visible();
  ASSERT_TRUE(next->readyForKeys());
  next->type(kCtrlD);
  EXPECT_EQ(next->exitCode(), 0) << next->visible();
}

TEST_F(TerminalShellTest, WithoutQordsHistoryTheHistoryIsInTheHomeDirectory) {
  auto shell = startWithHistory("");
  shell->type("tables DEMO\r");
  ASSERT_TRUE(shell->waitFor("Pupils of class 4B")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type(kCtrlD);
  EXPECT_EQ(shell->exitCode(), 0) << shell->visible();
  EXPECT_NE(readText(file(".qords_history")).find("tables"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(history_));
}

TEST_F(TerminalShellTest, AShellThatIsKilledKeepsTheLinesTypedSoFar) {
  auto shell = start();
  shell->type("tables DEMO\r");
  ASSERT_TRUE(shell->waitFor("Pupils of class 4B")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->kill();
  EXPECT_NE(readText(history_).find("tables"), std::string::npos) << readText(history_);
}

TEST_F(TerminalShellTest, AHistoryFileThatCannotBeWrittenIsSaidOnceAndTheShellGoesOn) {
  auto shell = startWithHistory(file("no-such-folder/history"));
  shell->type("tables DEMO\r");
  EXPECT_TRUE(shell->waitFor("the history could not be kept in " + file("no-such-folder/history")))
      << shell->visible();
  EXPECT_TRUE(shell->waitFor("Pupils of class 4B")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type("describe DEMO.CLASS\r");
  EXPECT_TRUE(shell->waitFor("Offset-addressable  yes")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type(kCtrlD);
  EXPECT_EQ(shell->exitCode(), 0) << shell->visible();
  std::string screen = shell->visible();
  EXPECT_EQ(screen.find("could not be kept"), screen.rfind("could not be kept")) << screen;
}

TEST_F(TerminalShellTest, TabCompletesCommandsTablesAndColumns) {
  auto shell = start();
  shell->type("desc\t");
  EXPECT_TRUE(shell->waitFor("describe ")) << shell->visible();
  shell->type("demo.cl\t");
  EXPECT_TRUE(shell->waitFor("DEMO.CLASS ")) << shell->visible();
  shell->type("\r");
  EXPECT_TRUE(shell->waitFor("Offset-addressable  yes")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  // A column in a comma list is completed without a blank after it.
  shell->type("read DEMO.CLASS --columns Na\t");
  EXPECT_TRUE(shell->waitFor("--columns Name")) << shell->visible();
  shell->type(",He\t");
  EXPECT_TRUE(shell->waitFor(",Height")) << shell->visible();
  shell->type("\r");
  EXPECT_TRUE(shell->waitFor("Name      Height")) << shell->visible();
  EXPECT_NE(shell->visible().find("--columns Name,Height\n"), std::string::npos)
      << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type("update DEMO.CLASS 2 --set Wei\t");
  EXPECT_TRUE(shell->waitFor("--set Weight=")) << shell->visible();
  shell->type(kClearLine);
  shell->type(kCtrlD);
  EXPECT_EQ(shell->exitCode(), 0) << shell->visible();
}

TEST_F(TerminalShellTest, EndsWithTheLastFailingCommandsExitCode) {
  auto shell = start();
  shell->type("describe DEMO.NOPE\r");
  EXPECT_TRUE(shell->waitFor("qords: error: cannot open DEMO.NOPE")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type("tables DEMO\r");
  EXPECT_TRUE(shell->waitFor("Pupils of class 4B")) << shell->visible();
  ASSERT_TRUE(shell->readyForKeys());
  shell->type(kCtrlD);
  EXPECT_EQ(shell->exitCode(), 2) << shell->visible();
}

// ---------------------------------------------------------------------------
// The program with its lines from a pipe

TEST_F(QordsTest, ShellFromAPipeWritesWhatSeparateRunsWriteAndKeepsNoHistory) {
  writeText(file("lines"), "describe DEMO.CLASS\n# next\ntables DEMO\ndescribe DEMO.NOPE\n");
  std::string history = file("history");
  std::string command = "cat '" + file("lines") + "' | env HOME='" + root() +
                        "' QORDS_HISTORY='" + history + "' " QORDS_PROGRAM " --root '" + root() +
                        "' shell >'" + file("out") + "' 2>'" + file("err") + "'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::string out = run({"describe", "DEMO.CLASS"}).out + run({"tables", "DEMO"}).out;
  EXPECT_EQ(readText(file("out")), out);
  EXPECT_EQ(readText(file("err")), run({"describe", "DEMO.NOPE"}).err);
  EXPECT_EQ(readText(file("out")).find("qords>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(history));
  EXPECT_FALSE(std::filesystem::exists(file(".qords_history")));
}

}  // namespace
}  // namespace qor::test
