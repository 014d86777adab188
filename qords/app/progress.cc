/*
 * Counts rows as the work reports them and draws count, share and rate on one line. advance adds
 * to the count, then asks the clock whether a drawing is due; draw records the time and length
 * that later calls of advance and finish rely on.
 */
#include "qords/app/progress.h"

#include <algorithm>
#include <utility>

namespace qor::qords {

Progress::Progress(std::FILE* err, bool enabled, std::string verb, std::optional<int64_t> total)
    : Progress(err, enabled, std::move(verb), total, [] { return Clock::now(); }) {}

// started_ calls clock_, so clock_ must stay declared ahead of it in the class.
Progress::Progress(std::FILE* err, bool enabled, std::string verb, std::optional<int64_t> total,
                   std::function<Clock::time_point()> clock)
    : err_(err),
      enabled_(enabled),
      verb_(std::move(verb)),
      total_(total),
      clock_(std::move(clock)),
      started_(clock_()) {}

Progress::~Progress() { finish(); }

void Progress::advance(int64_t rows) {
  // Counted before the enabled check, so done() is right even when nothing is drawn.
  done_ += rows;
  if (!enabled_) return;
  Clock::time_point now = clock_();
  if (now - started_ < kFirstShown) return;
  if (shown_ && now - drawn_ < kRedrawEvery) return;
  draw(now);
}

void Progress::finish() {
  if (shown_) {
    // Blanks over the line, and the cursor back at its start.
    std::fprintf(err_, "\r%*s\r", static_cast<int>(shownLength_), "");
    std::fflush(err_);
  }
  shown_ = false;
  enabled_ = false;
}

void Progress::draw(Clock::time_point now) {
  std::string text = verb_ + " " + groupedCount(done_);
  if (total_) {
    text += " of " + groupedCount(*total_) + " rows";
    // 150 of 600 gives 25%; the division drops any fraction, and a total of zero shows no
    // percentage.
    if (*total_ > 0) text += " (" + std::to_string(done_ * 100 / *total_) + "%)";
  } else {
    text += " rows";
  }
  double seconds = std::chrono::duration<double>(now - started_).count();
  if (seconds > 0) {
    text += ", " + groupedCount(static_cast<int64_t>(static_cast<double>(done_) / seconds)) +
            " rows/s";
  }
  // A shorter line than the last one leaves no characters of it behind.
  size_t length = text.size();
  if (length < shownLength_) text.append(shownLength_ - length, ' ');
  std::fprintf(err_, "\r%s", text.c_str());
  std::fflush(err_);
  // Keeps the longest length drawn, so finish blanks the full width.
  shownLength_ = std::max(shownLength_, length);
  shown_ = true;
  drawn_ = now;
}

std::string groupedCount(int64_t count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567, six digits remain at i = 1 and three at i = 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return count < 0 ? "-" + text : text;
}

}  // namespace qor::qords
