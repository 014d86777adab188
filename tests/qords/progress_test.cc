// The progress line: shown only for work over about a second, redrawn in
// place a few times a second at most, erased at the end, never when
// disabled. A clock the test steps by hand stands for time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qords/app/progress.h"

namespace qor::test {
namespace {

using qords::Progress;
using namespace std::chrono_literals;

class ProgressTest : public ::testing::Test {
 protected:
  ProgressTest() : err_(std::tmpfile()) {}
  ~ProgressTest() override { std::fclose(err_); }

  Progress make(bool enabled, std::optional<int64_t> total) {
    return Progress(err_, enabled, "read", total, [this] { return now_; });
  }
  // What was written so far.
  std::string written() {
    std::fflush(err_);
    std::rewind(err_);
    std::string text;
    int c;
    while ((c = std::fgetc(err_)) != EOF) text += static_cast<char>(c);
    return text;
  }

  std::FILE* err_;
  Progress::Clock::time_point now_{};
};

TEST_F(ProgressTest, ShortWorkShowsNothing) {
  {
    Progress progress = make(true, 1000);
    for (int i = 0; i < 10; ++i) {
      now_ += 90ms;
      progress.advance(100);
    }
    progress.finish();
  }
  EXPECT_EQ(written(), "");
}

TEST_F(ProgressTest, LongWorkShowsCountTotalAndRateThenErasesTheLine) {
  {
    Progress progress = make(true, 10000);
    now_ += 2s;
    progress.advance(5000);
    EXPECT_EQ(written(), "\rread 5,000 of 10,000 rows (50%), 2,500 rows/s");
  }
  std::string text = written();
  std::string line = "read 5,000 of 10,000 rows (50%), 2,500 rows/s";
  // Destroyed while shown: blanks over the line, the cursor back at its start.
  EXPECT_EQ(text, "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

TEST_F(ProgressTest, RedrawsAtMostFourTimesASecond) {
  Progress progress = make(true, std::nullopt);
  now_ += 1s;
  for (int i = 0; i < 1000; ++i) {  // one advance a millisecond for a second
    progress.advance(1);
    now_ += 1ms;
  }
  progress.finish();
  std::string text = written();
  size_t draws = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
  // Four or five redraws, and two carriage returns to erase.
  EXPECT_GE(draws, 4u + 2u);
  EXPECT_LE(draws, 5u + 2u);
  // Drawn at 1, 1.25, 1.5 and 1.75 seconds; with no total known.
  EXPECT_NE(text.find("\rread 751 rows, 429 rows/s"), std::string::npos) << text;
  EXPECT_EQ(text.find(" of "), std::string::npos) << text;
  EXPECT_EQ(progress.done(), 1000);
}

TEST_F(ProgressTest, AShorterLineCoversTheLongerOneBeforeIt) {
  Progress progress = make(true, std::nullopt);
  now_ += 1s;
  progress.advance(1000000);  // 1,000,000 rows/s
  now_ += 1s;
  progress.advance(1);  // 500,000 rows/s: the same length; then a shorter one
  now_ += 10s;
  progress.advance(0);
  std::string text = written();
  size_t last = text.rfind('\r');
  size_t before = text.rfind('\r', last - 1);
  EXPECT_EQ(text.size() - last, last - before) << text;
}

TEST_F(ProgressTest, DisabledWritesNothingHoweverLong) {
  {
    Progress progress = make(false, 10);
    now_ += 1h;
    progress.advance(10);
  }
  EXPECT_EQ(written(), "");
}

TEST(GroupedCountTest, SeparatesThousands) {
  EXPECT_EQ(qords::groupedCount(0), "0");
  EXPECT_EQ(qords::groupedCount(999), "999");
  EXPECT_EQ(qords::groupedCount(1000), "1,000");
  EXPECT_EQ(qords::groupedCount(1234567), "1,234,567");
  EXPECT_EQ(qords::groupedCount(-1234), "-1,234");
}

}  // namespace
}  // namespace qor::test
