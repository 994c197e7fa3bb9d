#include "app/state/StateFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "host/HostError.h"
#include "tests/TempDir.h"

namespace {

typedef StateFile::Entry Entry;

std::vector<Entry> Sample() {
  return {
      {StateFile::kInstance, "0Tarnwell", {0, 4, 0, 0, 0, 100, 0, 0, 0}},
      {StateFile::kInstance, "1Tarnwell/img/*", {1, 2, 3}},
      {StateFile::kInput, "input:abc", {}},
  };
}

// The bytes with their last four replaced by the checksum of the rest, as
// the writer computes it.
std::vector<unsigned char> Reseal(std::vector<unsigned char> bytes) {
  bytes.resize(bytes.size() - 4);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(crc >> shift));
  return bytes;
}

bool Same(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].payload != b[i].payload) return false;
  }
  return true;
}

TEST(StateFileTest, RoundTripsSeveralEntries) {
  TempDir dir;
  const std::string path = dir.Path("state");
  std::vector<Entry> back;
  EXPECT_FALSE(StateFile::Load(path, back));
  StateFile::Store(path, Sample());
  ASSERT_TRUE(StateFile::Load(path, back));
  EXPECT_TRUE(Same(Sample(), back));
  EXPECT_FALSE(dir.Exists("state.bak"));  // nothing to back up the first time

  StateFile::Store(path, {});
  ASSERT_TRUE(StateFile::Load(path, back));
  EXPECT_TRUE(back.empty());
  std::vector<Entry> previous;
  ASSERT_TRUE(StateFile::Load(StateFile::BackupPath(path), previous));
  EXPECT_TRUE(Same(Sample(), previous));
  EXPECT_EQ((std::vector<std::string>{"state", "state.bak"}), dir.List());
}

TEST(StateFileTest, EveryPayloadLoadsWhereverTheLargestStands) {
  // Loading moves the largest payload into the file's own memory and copies
  // the others: each must still come back as it was, whichever is largest.
  const std::vector<unsigned char> big(200000, 0xab);
  std::vector<unsigned char> mixed(70000);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<unsigned char>(i * 7);
  const std::vector<std::vector<Entry>> cases = {
      {{StateFile::kInstance, "0Tarnwell", big}, {StateFile::kInput, "a", {1, 2}}, {StateFile::kTotals, "t", {}}},
      {{StateFile::kInput, "a", {1, 2}}, {StateFile::kInstance, "0Tarnwell", mixed}, {StateFile::kTotals, "t", {3}}},
      {{StateFile::kTotals, "t", {3}}, {StateFile::kInput, "a", mixed}, {StateFile::kInstance, "0Tarnwell", big}},
      {{StateFile::kInstance, "0Tarnwell", {}}, {StateFile::kInput, "a", {}}},
      {{StateFile::kInstance, "0Tarnwell", {9}}},
  };
  TempDir dir;
  const std::string path = dir.Path("state");
  for (std::size_t c = 0; c < cases.size(); ++c) {
    StateFile::Store(path, cases[c]);
    std::vector<Entry> back;
    ASSERT_TRUE(StateFile::Load(path, back)) << c;
    EXPECT_TRUE(Same(cases[c], back)) << c;
    std::vector<unsigned char> bytes = StateFile::Encode(cases[c]);
    // The checksum, summed piece by piece, is that of the whole file.
    EXPECT_EQ(Reseal(bytes), bytes) << c;
    const std::vector<Entry> copied = StateFile::Decode(bytes, "s");
    EXPECT_TRUE(Same(cases[c], copied)) << c;
    EXPECT_TRUE(Same(cases[c], StateFile::Decode(std::move(bytes), "s"))) << c;
  }
}

// A large payload goes to the file from its own memory: a state of a
// million keys is not copied to be written. Small ones go with the fields
// around them, so that many small entries take few writes.
TEST(StateFileTest, LargePayloadsAreWrittenFromTheirOwnMemory) {
  std::vector<Entry> entries = Sample();
  entries.push_back({StateFile::kInstance, "2Tarnwell", std::vector<unsigned char>(100000, 7)});
  entries.push_back({StateFile::kInput, "input:def", {4, 5}});
  const std::vector<unsigned char> expected = StateFile::Encode(entries);
  const unsigned char* large = entries[3].payload.data();

  const std::vector<std::vector<unsigned char>> pieces = StateFile::EncodePieces(std::move(entries));
  ASSERT_EQ(3u, pieces.size());
  EXPECT_EQ(large, pieces[1].data());
  std::vector<unsigned char> joined;
  for (const std::vector<unsigned char>& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  EXPECT_EQ(expected, joined);
}

TEST(StateFileTest, StartsWithMagicAndVersionAndEndsWithTheChecksum) {
  const std::vector<unsigned char> bytes = StateFile::Encode({});
  const std::vector<unsigned char> header = {'T', 'A', 'R', 'N', 'W', 'E', 'L', 'L', 6, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(header.size() + 4, bytes.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
}

TEST(StateFileTest, AStateOfOneEntryIsTheseBytes) {
  const std::vector<unsigned char> bytes = StateFile::Encode({{StateFile::kInstance, "0T", {0x11, 0x22, 0x33}}});
  const std::vector<unsigned char> expected = Reseal({
      'T',
      'A',
      'R',
      'N',
      'W',
      'E',
      'L',
      'L',  // the magic
      6,
      0,
      0,
      0,  // the format version
      1,
      0,
      0,
      0,                     // one entry
      StateFile::kInstance,  // its kind
      2,
      0,
      0,
      0,
      '0',
      'T',  // its name
      3,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0x11,
      0x22,
      0x33,  // its payload
      0,
      0,
      0,
      0,  // the checksum, of all before it
  });
  EXPECT_EQ(expected, bytes);
}

// Files of the first format version, written before inputs had marks,
// still load, with their version told.
TEST(StateFileTest, AFileOfTheFirstVersionStillLoads) {
  const std::vector<unsigned char> old = StateFile::Encode(Sample(), 1);
  std::uint32_t version = 0;
  const std::vector<Entry> entries = StateFile::Decode(old, "old", &version);
  EXPECT_EQ(1u, version);
  EXPECT_EQ(StateFile::Encode(Sample()), StateFile::Encode(entries));
}

// Every cut and every flipped byte is refused with a message naming the file.
TEST(StateFileTest, EveryTruncationAndFlippedByteIsRefused) {
  const std::vector<unsigned char> good = StateFile::Encode(Sample());
  int refused = 0;
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const std::vector<unsigned char> bytes(good.begin(), good.begin() + static_cast<long>(cut));
    try {
      StateFile::Decode(bytes, "/x/state");
      ADD_FAILURE() << "cut at " << cut << " accepted";
    } catch (const HostError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("/x/state")) << e.what();
      ++refused;
    }
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::vector<unsigned char> bytes = good;
      bytes[at] ^= flip;
      EXPECT_THROW(StateFile::Decode(bytes, "/x/state"), HostError) << "byte " << at;
    }
  }
  EXPECT_EQ(static_cast<int>(good.size()), refused);
}

TEST(StateFileTest, ForeignNewerAndStructurallyBadFilesAreRefusedClearly) {
  auto messageOf = [](const std::vector<unsigned char>& bytes) {
    try {
      StateFile::Decode(bytes, "s");
    } catch (const HostError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_NE(std::string::npos, messageOf({'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                   .find("not a Tarnwell state file"));
  EXPECT_NE(std::string::npos, messageOf({}).find("truncated"));

  // A valid checksum over a header of a later version.
  std::vector<unsigned char> newer = StateFile::Encode({});
  newer[8] = StateFile::kFormatVersion + 1;
  const std::vector<unsigned char> resealed = Reseal(newer);
  EXPECT_NE(std::string::npos,
            messageOf(resealed).find("format version " + std::to_string(StateFile::kFormatVersion + 1) + ", newer"));

  // Sound checksums over unsound structure.
  std::vector<unsigned char> longName = StateFile::Encode(Sample());
  longName[17] = 0xf0;  // the first entry's name length, low byte first
  longName[20] = 0xff;
  EXPECT_NE(std::string::npos, messageOf(Reseal(longName)).find("runs past the end"));
  std::vector<unsigned char> badKind = StateFile::Encode(Sample());
  badKind[16] = 15;
  EXPECT_NE(std::string::npos, messageOf(Reseal(badKind)).find("unknown entry kind 15"));
  std::vector<Entry> twice = Sample();
  twice.push_back(twice[0]);
  EXPECT_NE(std::string::npos, messageOf(StateFile::Encode(twice)).find("appears twice"));
  std::vector<unsigned char> extra = StateFile::Encode(Sample());
  extra.insert(extra.end() - 4, 0);
  EXPECT_NE(std::string::npos, messageOf(Reseal(extra)).find("follow the last entry"));
}

TEST(StateFileTest, ADamagedFileOnDiskIsLeftByteForByte) {
  TempDir dir;
  const std::string path = dir.Path("state");
  StateFile::Store(path, Sample());
  std::string bytes = dir.Read("state");
  bytes[bytes.size() / 2] ^= 0x10;
  dir.Write("state", bytes);
  std::vector<Entry> back;
  EXPECT_THROW(StateFile::Load(path, back), HostError);
  EXPECT_EQ(bytes, dir.Read("state"));
  EXPECT_TRUE(back.empty());
}

// A write that fails half-way (here a file size limit, as a full disk
// would) leaves the old file whole and no temporary file behind.
TEST(StateFileTest, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.Path("state");
  StateFile::Store(path, Sample());
  const std::string before = dir.Read("state");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<Entry> big = Sample();
    big[0].payload.assign(1 << 20, 7);
    try {
      StateFile::Store(path, big);
    } catch (const HostError& e) {
      _exit(std::string(e.what()).find(path) != std::string::npos ? 42 : 1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(42, WEXITSTATUS(status));
  EXPECT_EQ(before, dir.Read("state"));
  EXPECT_EQ((std::vector<std::string>{"state"}), dir.List());
}

TEST(StateFileTest, AMissingFolderIsAClearError) {
  try {
    StateFile::Store("/nonexistent-folder/state", Sample());
    FAIL();
  } catch (const HostError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("/nonexistent-folder/state"));
  }
}

}  // namespace
