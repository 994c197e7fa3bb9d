#include "app/LogInput.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "host/HostError.h"
#include "tests/TempDir.h"

namespace {

struct Read {
  std::vector<std::string> lines;
  std::vector<bool> terminated;
  std::vector<bool> tooLong;
};

Read All(LogInput& in, bool take = true) {
  Read r;
  LogInput::Line line;
  while (in.Next(line)) {
    r.lines.emplace_back(line.data, line.length);
    r.terminated.push_back(line.terminated);
    r.tooLong.push_back(line.tooLong);
    if (!line.terminated && take) in.TakeLastLine();
  }
  return r;
}

void WriteGzip(const std::string& path, const std::string& content) {
  gzFile gz = gzopen(path.c_str(), "wb");
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
}

TEST(LogInputTest, SplitsLinesAndDropsCarriageReturns) {
  TempDir dir;
  dir.Write("log", std::string("a\r\nb\n\nc\0d\nlast", 14));
  LogInput in(dir.Path("log"));
  EXPECT_TRUE(in.MayGrow());
  const Read r = All(in, false);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "", std::string("c\0d", 3), "last"}), r.lines);
  EXPECT_EQ((std::vector<bool>{true, true, true, true, false}), r.terminated);
  EXPECT_EQ(10u, in.Offset());  // the unfinished last line is not passed
  EXPECT_EQ(4u, in.LinesRead());
}

TEST(LogInputTest, TakingTheLastLinePassesIt) {
  TempDir dir;
  dir.Write("log", "a\nlast");
  LogInput in(dir.Path("log"));
  All(in, true);
  EXPECT_EQ(6u, in.Offset());
  EXPECT_EQ(2u, in.LinesRead());
}

TEST(LogInputTest, OverlongLinesAreFlaggedWithoutLosingTheirNeighbours) {
  TempDir dir;
  const std::string longLine(5000, 'x');
  dir.Write("log", "before\n" + longLine + "\nafter\n" + longLine);
  LogInput in(dir.Path("log"), 100);
  const Read r = All(in);
  ASSERT_EQ(4u, r.lines.size());
  EXPECT_EQ("before", r.lines[0]);
  EXPECT_EQ((std::vector<bool>{false, true, false, true}), r.tooLong);
  EXPECT_EQ("after", r.lines[2]);
  EXPECT_EQ(7u + 5001 + 6 + 5000, in.Offset());
}

TEST(LogInputTest, ReadsGzipByContentWithPlainOffsets) {
  TempDir dir;
  const std::string content = "one\ntwo\nthree\n";
  WriteGzip(dir.Path("log.1"), content);  // no .gz in the name
  LogInput in(dir.Path("log.1"));
  EXPECT_FALSE(in.MayGrow());
  EXPECT_EQ(content, in.Prefix());
  ASSERT_TRUE(in.Skip(4, 1));
  const Read r = All(in);
  EXPECT_EQ((std::vector<std::string>{"two", "three"}), r.lines);
  EXPECT_EQ(content.size(), in.Offset());
  EXPECT_EQ(3u, in.LinesRead());
}

TEST(LogInputTest, ACutGzipFileIsAnErrorNamingIt) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i * 7919) + "\n";
  WriteGzip(dir.Path("log.gz"), content);
  std::string bytes = dir.Read("log.gz");
  dir.Write("cut.gz", bytes.substr(0, bytes.size() / 2));
  try {
    LogInput in(dir.Path("cut.gz"));
    All(in);
    FAIL() << "no error";
  } catch (const HostError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("cut.gz")) << e.what();
  }
}

TEST(LogInputTest, OpenFailuresNameTheInput) {
  TempDir dir;
  for (const std::string& path : {dir.Path("missing"), dir.path()}) {
    try {
      LogInput in(path);
      FAIL() << path;
    } catch (const HostError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(path)) << e.what();
    }
  }
}

TEST(LogInputTest, SkipPastTheEndIsRefused) {
  TempDir dir;
  dir.Write("log", "a\nb\n");
  LogInput in(dir.Path("log"));
  EXPECT_FALSE(in.Skip(10, 3));
}

}  // namespace
