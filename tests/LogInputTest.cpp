#include "app/input/LogInput.h"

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

// Reads the whole input as the program does: chunk by chunk, each split
// into lines, taking turns among several chunks as the program's batches
// do (one may have grown for a long line, the next not).
Read All(LogInput& in, bool take = true) {
  Read r;
  LogInput::Chunk chunks[3];
  for (int turn = 0;; ++turn) {
    LogInput::Chunk& chunk = chunks[turn % 3];
    if (!in.ReadChunk(chunk)) break;
    SplitLines(chunk.data.get(), chunk.size, in.maxLine(), [&r](const char* text, std::size_t length, bool tooLong) {
      r.lines.emplace_back(text, length);
      r.terminated.push_back(true);
      r.tooLong.push_back(tooLong);
    });
    if (chunk.unterminated) {
      r.terminated.back() = false;
      if (take) in.TakeLastLine();
    }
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
}

TEST(LogInputTest, TakingTheLastLinePassesIt) {
  TempDir dir;
  dir.Write("log", "a\nlast");
  LogInput in(dir.Path("log"));
  All(in, true);
  EXPECT_EQ(6u, in.Offset());
}

TEST(LogInputTest, OverlongLinesAreFlaggedWithoutLosingTheirNeighbours) {
  TempDir dir;
  // One line fits in a read, the other spans several, and the last has no
  // line end.
  for (const std::size_t size : {std::size_t(5000), std::size_t(3) << 20}) {
    const std::string longLine(size, 'x');
    dir.Write("log", "before\n" + longLine + "\nafter\r\n" + longLine);
    LogInput in(dir.Path("log"), 100);
    const Read r = All(in);
    ASSERT_EQ(4u, r.lines.size()) << size;
    EXPECT_EQ("before", r.lines[0]);
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), r.tooLong) << size;
    EXPECT_EQ("after", r.lines[2]);
    EXPECT_EQ(7u + (size + 1) + 7 + size, in.Offset()) << size;
    EXPECT_LE(r.lines[1].size(), 4096u) << "an overlong line is not kept whole";
  }
}

TEST(LogInputTest, LinesLongerThanAReadButWithinTheLimitAreKeptWhole) {
  TempDir dir;
  std::string content;
  std::vector<std::string> expected;
  for (const std::size_t size : {std::size_t(10), std::size_t(700000), std::size_t(5), std::size_t(900000),
                                 std::size_t(300000), std::size_t(20)}) {
    expected.push_back(std::string(size, static_cast<char>('a' + expected.size())));
    content += expected.back() + "\n";
  }
  dir.Write("log", content);
  LogInput in(dir.Path("log"));  // the default limit: 1 MiB
  const Read r = All(in);
  EXPECT_TRUE(r.lines == expected);
  EXPECT_EQ((std::vector<bool>(expected.size(), false)), r.tooLong);
  EXPECT_EQ(content.size(), in.Offset());
}

TEST(LogInputTest, ReadsGzipByContentWithPlainOffsets) {
  TempDir dir;
  const std::string content = "one\ntwo\nthree\n";
  WriteGzip(dir.Path("log.1"), content);  // no .gz in the name
  LogInput in(dir.Path("log.1"));
  EXPECT_FALSE(in.MayGrow());
  EXPECT_EQ(content, in.Prefix());
  ASSERT_TRUE(in.Skip(4));
  const Read r = All(in);
  EXPECT_EQ((std::vector<std::string>{"two", "three"}), r.lines);
  EXPECT_EQ(content.size(), in.Offset());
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
  EXPECT_FALSE(in.Skip(10));
}

std::string GzipBytes(const std::string& content) {
  TempDir dir;
  WriteGzip(dir.Path("member"), content);
  return dir.Read("member");
}

// The error of reading the whole of `bytes`, or "" when they read cleanly.
std::string ReadError(const std::string& bytes, Read* read = nullptr) {
  TempDir dir;
  dir.Write("log.gz", bytes);
  try {
    LogInput in(dir.Path("log.gz"));
    const Read r = All(in);
    if (read != nullptr) *read = r;
  } catch (const HostError& e) {
    return e.what();
  }
  return "";
}

// Servers that compress as they write append one gzip member after
// another; all of them are content. Anything else after a member, or a
// damaged member, is an error at the byte where the damage starts.
TEST(LogInputTest, GzipMembersFollowOneAnotherAndDamageBetweenThemIsAnError) {
  const std::string first = GzipBytes("one\ntwo\n"), second = GzipBytes("three\n");
  Read r;
  EXPECT_EQ("", ReadError(first + second + GzipBytes(""), &r));
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), r.lines);

  std::string damagedHeader = second;
  damagedHeader[1] = 'x';
  std::string damagedData = GzipBytes(std::string(5000, 'a') + "\n");
  damagedData[damagedData.size() / 2] ^= 0x55;
  damagedData[damagedData.size() / 2 + 1] ^= 0x55;
  const struct {
    std::string bytes;
    const char* why;
    std::size_t at;
  } cases[] = {
      {first + "garbage", "not a gzip member", first.size()},
      {first + std::string(512, '\0'), "not a gzip member", first.size()},
      {first + "\x1f", "not a gzip member", first.size()},
      {first + damagedHeader, "not a gzip member", first.size()},
      {first + second.substr(0, second.size() - 3), "cut short", first.size() + second.size() - 3},
  };
  for (const auto& c : cases) {
    const std::string error = ReadError(c.bytes);
    EXPECT_NE(std::string::npos, error.find("log.gz")) << error;
    EXPECT_NE(std::string::npos, error.find(c.why)) << error;
    EXPECT_NE(std::string::npos, error.find("at byte " + std::to_string(c.at) + " ")) << error;
  }
  const std::string error = ReadError(first + damagedData);
  EXPECT_NE(std::string::npos, error.find("damaged compressed data")) << error;
}

// Whichever library inflates (ISA-L or zlib, as the build found), every
// member's CRC-32 and length are checked, and many large members read
// whole across the reads' buffers.
TEST(LogInputTest, EveryMembersChecksAreReadAndLargeMembersReadWhole) {
  std::string content;
  for (int i = 0; i < 60000; ++i) content += "line " + std::to_string(i * 7919 % 100003) + " of the log\n";
  const std::string member = GzipBytes(content);
  for (const std::size_t fromEnd : {8u, 5u, 4u, 1u}) {  // the CRC's first and last byte, the length's
    std::string damaged = member + member;
    damaged[damaged.size() - fromEnd] ^= 0x01;
    const std::string error = ReadError(damaged);
    EXPECT_NE(std::string::npos, error.find("damaged compressed data (incorrect")) << fromEnd << ": " << error;
  }
  Read r;
  ASSERT_EQ("", ReadError(member + member + member + GzipBytes("last\n"), &r));
  ASSERT_EQ(3 * 60000u + 1, r.lines.size());
  EXPECT_EQ("line 0 of the log", r.lines[0]);
  EXPECT_EQ("line " + std::to_string(59999 * 7919 % 100003) + " of the log", r.lines[2 * 60000 - 1]);
  EXPECT_EQ("last", r.lines.back());
}

// The constructor reads the first bytes; a failure there must release the
// descriptor and zlib's state (the sanitizer build checks for leaks).
TEST(LogInputTest, AGzipFileThatFailsAtOnceReleasesEverything) {
  const std::string bytes = GzipBytes("a short log line\n");
  const std::string error = ReadError(bytes.substr(0, bytes.size() / 2));
  EXPECT_NE(std::string::npos, error.find("cut short")) << error;
}

}  // namespace
