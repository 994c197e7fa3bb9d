// The three ways logrotate rotates a log, done with the same file
// operations in a temporary folder, with runs between the steps as a daily
// job would make them, some of them while the log grows: every line is
// counted exactly once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

enum class Scheme { kRenameAndCompress, kDelayCompress, kCopyTruncate };

class RotationTest : public ::testing::TestWithParam<Scheme> {
 protected:
  // Lines with URLs of their own, so that each row counts one line.
  std::string Lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i, ++written_) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "10.0.0.%d - - [22/Dec/2026:%02d:%02d:%02d +0000] \"GET /line-%d HTTP/1.1\" 404 7 \"-\" \"t\"\n",
                    written_ % 250, written_ / 3600 % 24, written_ / 60 % 60, written_ % 60, written_);
      lines += line;
    }
    return lines;
  }

  void Gzip(const std::string& from, const std::string& to) {
    const std::string content = dir.Read(from);
    gzFile gz = gzopen(dir.Path(to).c_str(), "wb");
    gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
    gzclose(gz);
    std::remove(dir.Path(from).c_str());
  }

  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(0, std::rename(dir.Path(from).c_str(), dir.Path(to).c_str())) << from;
  }

  // One rotation as logrotate does it, with `rotate 3`.
  void Rotate(Scheme scheme) {
    std::remove(dir.Path("access.log.3.gz").c_str());
    if (dir.Exists("access.log.2.gz")) Rename("access.log.2.gz", "access.log.3.gz");
    if (scheme == Scheme::kRenameAndCompress) {
      if (dir.Exists("access.log.1.gz")) Rename("access.log.1.gz", "access.log.2.gz");
      Rename("access.log", "access.log.1");
      Gzip("access.log.1", "access.log.1.gz");
      dir.Write("access.log", "");
      return;
    }
    // delaycompress: yesterday's plain log is compressed now.
    if (dir.Exists("access.log.1")) Gzip("access.log.1", "access.log.2.gz");
    if (scheme == Scheme::kDelayCompress) {
      Rename("access.log", "access.log.1");
      dir.Write("access.log", "");
    } else {
      dir.Write("access.log.1", dir.Read("access.log"));
      ASSERT_EQ(0, truncate(dir.Path("access.log").c_str(), 0));
    }
  }

  // A run over the live log and every rotated one, as "access.log*" names
  // them.
  void RunOverAll() {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,   "-q", "--top", "all", "--state", dir.Path("state"),
        "-o",       dir.Path("report.html")};
    for (const std::string& name : dir.List()) {
      if (name.rfind("access.log", 0) == 0) args.push_back(dir.Path(name));
    }
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
  }

  // Every line written so far is a row with one hit.
  void ExpectEachLineOnce(const std::string& when) {
    const std::vector<std::string> tables = html_probe::InstanceTables(dir.Read("report.html"));
    ASSERT_FALSE(tables.empty());
    int rows = 0, wrong = 0;
    for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
      if (cells.size() < 3) continue;
      ++rows;
      if (html_probe::TextOf(cells[2]) != "1") ++wrong;
    }
    EXPECT_EQ(written_, rows) << when;
    EXPECT_EQ(0, wrong) << when << ": rows counted more than once";
  }

  TempDir dir;
  int written_ = 0;
};

TEST_P(RotationTest, EveryLineIsCountedOnceThroughRotations) {
  const Scheme scheme = GetParam();
  dir.Write("access.log", Lines(300));
  RunOverAll();
  ExpectEachLineOnce("first run");
  for (int day = 1; day <= 5; ++day) {
    dir.Append("access.log", Lines(200));  // written after the last run, before the rotation
    Rotate(scheme);
    dir.Append("access.log", Lines(150));
    RunOverAll();
    ExpectEachLineOnce("day " + std::to_string(day));
    dir.Append("access.log", Lines(50));  // a run during the day
    RunOverAll();
    ExpectEachLineOnce("day " + std::to_string(day) + ", second run");
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, RotationTest,
                         ::testing::Values(Scheme::kRenameAndCompress, Scheme::kDelayCompress, Scheme::kCopyTruncate),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                           switch (info.param) {
                             case Scheme::kRenameAndCompress:
                               return std::string("RenameAndCompress");
                             case Scheme::kDelayCompress:
                               return std::string("DelayCompress");
                             case Scheme::kCopyTruncate:
                               return std::string("CopyTruncate");
                           }
                           return std::string();
                         });

}  // namespace
