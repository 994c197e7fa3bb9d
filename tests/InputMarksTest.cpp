#include "app/input/InputMarks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "tests/TempDir.h"

namespace {

std::string Log(int lines, const std::string& name = "the log") {
  std::string log;
  for (long long i = 0; i < lines; ++i) log += "line " + std::to_string(i * 7919 % 100003) + " of " + name + "\n";
  return log;
}

// The end of the first line that ends at or after `offset`.
std::uint64_t LineEndAfter(const std::string& log, std::size_t offset) { return log.find('\n', offset) + 1; }

// What was read is found where it now is, also when its mark lies across
// two of the search's reads; a log without it gives nothing.
TEST(InputMarksTest, AMarkIsFoundWhereItNowIsAcrossReads) {
  TempDir dir;
  const std::string log = Log(150000);  // several MiB
  ASSERT_GT(log.size(), 3u << 20);
  for (const std::size_t near : {std::size_t(100), std::size_t(1) << 20, (std::size_t(2) << 20) + 2000}) {
    const std::uint64_t end = LineEndAfter(log, near);
    dir.Write("log", log);
    int fd = open(dir.Path("log").c_str(), O_RDONLY);
    const TailMark mark = TailMark::Of(fd, end);
    close(fd);
    ASSERT_GT(mark.length, 0u);
    // Lines taken out before it: it is found further back.
    const std::size_t cut = log.find('\n', 50) + 1;
    const std::string shorter = log.substr(0, cut) + log.substr(LineEndAfter(log, cut + 30));
    const std::size_t removed = log.size() - shorter.size();
    dir.Write("log", shorter);
    fd = open(dir.Path("log").c_str(), O_RDONLY);
    std::uint64_t at = 0, lines = 0;
    const bool found = mark.FindIn(fd, at, lines);
    close(fd);
    if (end - removed < mark.length + cut) continue;  // the mark itself was cut
    ASSERT_TRUE(found) << near;
    EXPECT_EQ(end - removed, at) << near;
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(shorter.begin(), shorter.begin() + static_cast<long>(at), '\n')),
              lines);
  }
  dir.Write("other", Log(1000, "another log"));
  const int fd = open(dir.Path("other").c_str(), O_RDONLY);
  dir.Write("log", log);
  const int logFd = open(dir.Path("log").c_str(), O_RDONLY);
  std::uint64_t at = 0, lines = 0;
  EXPECT_FALSE(TailMark::Of(logFd, LineEndAfter(log, 5000)).FindIn(fd, at, lines));
  close(fd);
  close(logFd);
}

// A gzip file's mark changes with its trailer and size; a plain file has none.
TEST(InputMarksTest, AGzipMarkTellsFilesApartWithoutDecompressing) {
  TempDir dir;
  const auto gzip = [&dir](const std::string& name, const std::string& content) {
    gzFile gz = gzopen(dir.Path(name).c_str(), "wb");
    gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
    gzclose(gz);
    const int fd = open(dir.Path(name).c_str(), O_RDONLY);
    const GzipMark mark = GzipMark::Of(fd);
    close(fd);
    return mark;
  };
  const GzipMark a = gzip("a.gz", Log(1000)), again = gzip("b.gz", Log(1000)), more = gzip("c.gz", Log(1001));
  EXPECT_GT(a.size, 0u);
  EXPECT_TRUE(a == again);
  EXPECT_FALSE(a == more);
  dir.Write("plain", Log(10));
  const int fd = open(dir.Path("plain").c_str(), O_RDONLY);
  EXPECT_EQ(0u, GzipMark::Of(fd).size);
  close(fd);
}

}  // namespace
