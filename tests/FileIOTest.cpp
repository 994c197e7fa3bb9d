#include "app/files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/files/WriterThreadBuffer.h"

#include "host/HostError.h"
#include "tests/TempDir.h"

namespace {

// Pieces smaller than the file's buffer, one exactly its size, and larger
// ones, in an order that mixes the buffered and the direct paths.
std::string Piece(std::size_t size, char fill) { return std::string(size, fill); }

TEST(FileIOTest, AWholeFileIsReadWhateverItsSizeAndKind) {
  // A regular file is read into room for the size it has; a FIFO shows no
  // size, and its content grows the room as it comes.
  TempDir dir;
  std::string large(300000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  for (const std::string& content : {std::string(), std::string("x"), large}) {
    dir.Write("file", content);
    std::vector<unsigned char> bytes{1, 2, 3};
    ASSERT_TRUE(ReadWholeFile(dir.Path("file"), bytes, "test file"));
    EXPECT_EQ(content, std::string(bytes.begin(), bytes.end())) << content.size();
  }
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::thread writer([&fifo, &large] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t at = 0; at < large.size();) {
      const ssize_t put = ::write(fd, large.data() + at, std::min<std::size_t>(4096, large.size() - at));
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(ReadWholeFile(fifo, bytes, "test file"));
  writer.join();
  EXPECT_EQ(large, std::string(bytes.begin(), bytes.end()));
  std::vector<unsigned char> none;
  EXPECT_FALSE(ReadWholeFile(dir.Path("missing"), none, "test file"));
}

TEST(FileIOTest, StreamedContentArrivesWholeAndInOrder) {
  TempDir dir;
  const std::size_t sizes[] = {1, 100, 65535, 65536, 65537, 3, 1 << 20, 7, 200000, 0, 12, 131071, 131072, 131073};
  std::string expected;
  for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    expected += Piece(sizes[i], static_cast<char>('a' + i));
  }
  for (const Durability durability : {Durability::kSynced, Durability::kRenamedOnly}) {
    dir.Write("page.html", "old");
    ReplaceFileAtomically(
        dir.Path("page.html"),
        [&sizes](std::ostream& os) {
          for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
            const std::string piece = Piece(sizes[i], static_cast<char>('a' + i));
            if (i % 2 == 0) {
              os.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            } else {
              os << piece;
            }
          }
        },
        "report", durability);
    EXPECT_EQ(expected, dir.Read("page.html"));
    EXPECT_EQ((std::vector<std::string>{"page.html"}), dir.List());
  }
}

TEST(FileIOTest, AFailedWriteOnTheWritingThreadIsToldAndStopsTheStream) {
  // /dev/full takes nothing: every write fails with ENOSPC.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    WriterThreadBuffer buffer(fd);
    std::ostream os(&buffer);
    const std::string piece(100000, 'x');
    for (int i = 0; i < 100 && os; ++i) os << piece;
    EXPECT_FALSE(os);  // told to the maker long before the end
    EXPECT_EQ(ENOSPC, buffer.Finish());
  }
  ::close(fd);
  // Given up before its end (the maker failed), the buffer ends its thread
  // without waiting for anyone, and what reached the file is the start of
  // what was given, in order.
  TempDir dir;
  const int file = ::open(dir.Path("page").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  std::string given;
  for (int i = 0; given.size() < 300000; ++i) given += std::to_string(i) + ",";
  {
    WriterThreadBuffer buffer(file);
    std::ostream os(&buffer);
    os << given;
  }
  ::close(file);
  const std::string written = dir.Read("page");
  EXPECT_EQ(given.substr(0, written.size()), written);
}

TEST(FileIOTest, AWriterThatThrowsLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  dir.Write("page.html", "old");
  EXPECT_THROW(ReplaceFileAtomically(
                   dir.Path("page.html"),
                   [](std::ostream& os) {
                     os << Piece(1 << 20, 'x');
                     throw HostError("the writer failed");
                   },
                   "report", Durability::kRenamedOnly),
               HostError);
  EXPECT_EQ("old", dir.Read("page.html"));
  EXPECT_EQ((std::vector<std::string>{"page.html"}), dir.List());
}

// A staged file changes nothing until it is committed: the old content
// stays until then, and a staged file given up, or whose content could not
// be written, leaves no temporary file and can never be put in place.
TEST(FileIOTest, AStagedFileReplacesTheOldOneOnlyWhenCommitted) {
  TempDir dir;
  dir.Write("page.html", "old");
  const auto writeNew = [](std::ostream& os) { os << "new"; };
  {
    StagedFile given(dir.Path("page.html"), "report", Durability::kRenamedOnly);
    given.Write(writeNew);
    EXPECT_EQ("old", dir.Read("page.html"));
    EXPECT_EQ(2u, dir.List().size());  // the old file and the staged one
  }
  EXPECT_EQ("old", dir.Read("page.html"));
  EXPECT_EQ((std::vector<std::string>{"page.html"}), dir.List());

  {
    StagedFile failed(dir.Path("page.html"), "report", Durability::kSynced);
    EXPECT_THROW(failed.Write([](std::ostream&) { throw HostError("the writer failed"); }), HostError);
    EXPECT_THROW(failed.Commit(), HostError);
    StagedFile unwritten(dir.Path("page.html"), "report", Durability::kSynced);
    EXPECT_THROW(unwritten.Commit(), HostError);
  }
  EXPECT_EQ("old", dir.Read("page.html"));
  EXPECT_EQ((std::vector<std::string>{"page.html"}), dir.List());

  StagedFile committed(dir.Path("page.html"), "report", Durability::kSynced);
  committed.Write(writeNew);
  committed.Commit(dir.Path("page.bak"));
  EXPECT_EQ("new", dir.Read("page.html"));
  EXPECT_EQ("old", dir.Read("page.bak"));
  EXPECT_EQ((std::vector<std::string>{"page.bak", "page.html"}), dir.List());
}

}  // namespace
