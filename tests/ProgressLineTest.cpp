#include "app/input/ProgressLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

// A clock that moves only when the test moves it.
struct FakeClock {
  ProgressLine::Clock::time_point now{};
  ProgressLine::Now Reader() {
    return [this] { return now; };
  }
  void Advance(int ms) { now += std::chrono::milliseconds(ms); }
};

// The line names the input, how much of its file was read and the lines,
// at most four times a second; clearing it leaves blanks over all of it.
TEST(ProgressLineTest, TellsTheInputItsShareAndLinesAFewTimesASecond) {
  FakeClock clock;
  std::ostringstream err;
  ProgressLine progress(err, true, clock.Reader());
  progress.Update("access.log", 50, 200, 50, 1234);
  EXPECT_EQ("", err.str()) << "not at once";
  clock.Advance(249);
  progress.Update("access.log", 50, 200, 50, 1234);
  EXPECT_EQ("", err.str()) << "not before a quarter of a second";
  clock.Advance(1);
  progress.Update("access.log", 50, 200, 50, 1234);
  const std::string shown = err.str();
  EXPECT_EQ(0u, shown.find("\rtarnwell: access.log  25%, 1,234 lines, ")) << shown;
  // 50 bytes in a quarter of a second.
  EXPECT_NE(std::string::npos, shown.find(" 0.0 MB/s")) << shown;
  clock.Advance(100);
  progress.Update("access.log", 60, 200, 60, 1300);
  EXPECT_EQ(shown, err.str()) << "not again within a quarter of a second";

  clock.Advance(650);                             // a second after the start
  progress.Update("-", 3000000, 0, 3000000, 10);  // a pipe: no size
  EXPECT_NE(std::string::npos, err.str().find("tarnwell: - 3.0 MB, 10 lines, 3.0 MB/s")) << err.str();
  const std::size_t before = err.str().size();
  progress.Clear();
  const std::string cleared = err.str().substr(before);
  EXPECT_EQ('\r', cleared.front());
  EXPECT_EQ('\r', cleared.back());
  EXPECT_EQ(std::string::npos, cleared.find_first_not_of(" \r"));

  std::ostringstream quiet;
  ProgressLine off(quiet, false, clock.Reader());
  clock.Advance(1000);
  off.Update("access.log", 1, 2, 1, 1);
  off.Clear();
  EXPECT_EQ("", quiet.str());
}

}  // namespace
