#pragma once
// A progress line on standard error for work that takes a while: rows done,
// of how many when that is known, and the rate. It appears only once the
// work has run for about a second (short commands print nothing), is redrawn
// in place with a carriage return a few times a second at most, and is
// erased when the work ends, so what stays on the terminal is the command's
// own output.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace qor::qords {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // `verb` says what is done to the rows ("read", "exported"); `total` is the
  // number of rows the work will do, when known. Nothing is ever written when
  // `enabled` is false (CommandContext::showProgress()).
  Progress(std::FILE* err, bool enabled, std::string verb, std::optional<int64_t> total);
  // The same with a clock of the caller's (tests step it by hand).
  Progress(std::FILE* err, bool enabled, std::string verb, std::optional<int64_t> total,
           std::function<Clock::time_point()> clock);
  // Erases the line if it is showing.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Counts `rows` more rows done; redraws the line when it is due.
  void advance(int64_t rows);
  // Erases the line (if shown); later advances draw nothing.
  void finish();

  int64_t done() const { return done_; }

  // How long the work runs before the line first appears, and the least time
  // between two redraws.
  static constexpr std::chrono::milliseconds kFirstShown{1000};
  static constexpr std::chrono::milliseconds kRedrawEvery{250};

 private:
  void draw(Clock::time_point now);

  std::FILE* err_;
  bool enabled_;
  std::string verb_;
  std::optional<int64_t> total_;
  std::function<Clock::time_point()> clock_;
  Clock::time_point started_;
  Clock::time_point drawn_{};
  bool shown_ = false;
  size_t shownLength_ = 0;
  int64_t done_ = 0;
};

// "1,234,567": a count with thousands separators, for people.
std::string groupedCount(int64_t count);

}  // namespace qor::qords
