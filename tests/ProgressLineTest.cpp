#include "app/input/ProgressLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

// The line names the input, how much of its file was read and the lines,
// at most four times a second; clearing it leaves blanks over all of it.
TEST(ProgressLineTest, TellsTheInputItsShareAndLinesAFewTimesASecond) {
  std::ostringstream err;
  ProgressLine progress(err, true);
  progress.Update("access.log", 50, 200, 50, 1234);
  EXPECT_EQ("", err.str()) << "not at once";
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  progress.Update("access.log", 50, 200, 50, 1234);
  const std::string shown = err.str();
  EXPECT_EQ(0u, shown.find("\rtarnwell: access.log  25%, 1,234 lines, ")) << shown;
  EXPECT_NE(std::string::npos, shown.find(" MB/s")) << shown;
  progress.Update("access.log", 60, 200, 60, 1300);
  EXPECT_EQ(shown, err.str()) << "not again within a quarter of a second";

  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  progress.Update("-", 3000000, 0, 3000000, 10);  // a pipe: no size
  EXPECT_NE(std::string::npos, err.str().find("tarnwell: - 3.0 MB, 10 lines")) << err.str();
  const std::size_t before = err.str().size();
  progress.Clear();
  const std::string cleared = err.str().substr(before);
  EXPECT_EQ('\r', cleared.front());
  EXPECT_EQ('\r', cleared.back());
  EXPECT_EQ(std::string::npos, cleared.find_first_not_of(" \r"));

  std::ostringstream quiet;
  ProgressLine off(quiet, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  off.Update("access.log", 1, 2, 1, 1);
  off.Clear();
  EXPECT_EQ("", quiet.str());
}

}  // namespace
