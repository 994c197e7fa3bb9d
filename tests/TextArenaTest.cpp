#include "host/internal/TextArena.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/String.h"

namespace {

// The arena is off in builds that check every block on its own.
bool ArenaIsOn() {
  void* probe = text_arena::Take(16);
  if (probe == nullptr) return false;
  text_arena::Give(probe);
  return true;
}

TEST(TextArenaTest, EveryBlockHasTheRoomOfItsClassAndNoBlockOverlapsAnother) {
  if (!ArenaIsOn()) GTEST_SKIP() << "the text arena is off in this build";
  struct Taken {
    unsigned char* at;
    std::size_t room;
  };
  std::vector<Taken> taken;
  for (std::size_t bytes = 8; bytes <= text_arena::kLargestBlock; ++bytes) {
    for (int copy = 0; copy < 3; ++copy) {
      void* block = text_arena::Take(bytes);
      ASSERT_NE(nullptr, block) << bytes;
      ASSERT_TRUE(text_arena::Holds(block));
      const std::size_t room = text_arena::Room(block);
      // The class is the request rounded up to 4 bytes, nothing more.
      EXPECT_EQ((bytes + 3) / 4 * 4, room) << bytes;
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % 4);
      taken.push_back({static_cast<unsigned char*>(block), room});
      std::memset(block, static_cast<int>(taken.size() % 251), room);
    }
  }
  // Each block still holds what was written to the whole of its room.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    for (std::size_t b = 0; b < taken[i].room; ++b) {
      ASSERT_EQ(static_cast<unsigned char>((i + 1) % 251), taken[i].at[b]) << i;
    }
  }
  for (const Taken& t : taken) text_arena::Give(t.at);
  int local = 0;
  EXPECT_FALSE(text_arena::Holds(&local));
  EXPECT_FALSE(text_arena::Holds(taken.data()));
}

TEST(TextArenaTest, ABlockGivenBackServesTheNextOfItsClassOnTheThreadThatGaveItBack) {
  if (!ArenaIsOn()) GTEST_SKIP() << "the text arena is off in this build";
  void* first = text_arena::Take(100);
  text_arena::Give(first);
  EXPECT_EQ(first, text_arena::Take(97));  // the same class: 100 bytes
  void* other = text_arena::Take(104);
  EXPECT_NE(first, other);

  // Given back on another thread, the block serves that thread, not this.
  void* takenThere = nullptr;
  std::thread there([first, &takenThere] {
    text_arena::Give(first);
    takenThere = text_arena::Take(100);
  });
  there.join();
  EXPECT_EQ(first, takenThere);
  void* here = text_arena::Take(100);
  EXPECT_NE(first, here);
  text_arena::Give(here);
  text_arena::Give(other);
  text_arena::Give(takenThere);
}

TEST(TextArenaTest, BlocksOfOneClassArePackedTogether) {
  if (!ArenaIsOn()) GTEST_SKIP() << "the text arena is off in this build";
  // 10,000 blocks of 130 bytes, which an allocator's class of 144 or 160
  // would hold, lie 132 bytes apart here, and take at most a chunk more.
  const std::size_t before = text_arena::ClaimedBytes();
  std::vector<void*> blocks;
  for (int i = 0; i < 10000; ++i) blocks.push_back(text_arena::Take(130));
  EXPECT_LE(text_arena::ClaimedBytes() - before, 10000u * 132 + (64 << 10));
  int adjacent = 0;
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    if (static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]) == 132) ++adjacent;
  }
  EXPECT_GE(adjacent, 9900);
  for (void* b : blocks) text_arena::Give(b);
}

TEST(TextArenaTest, TextsMadeAndDroppedOnManyThreadsKeepTheirBytes) {
  // Keys made on workers, handed to this thread and dropped here, while
  // the workers go on making and dropping texts of their own.
  std::vector<std::vector<String>> made(4);
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < made.size(); ++w) {
    workers.emplace_back([w, &made] {
      for (int i = 0; i < 5000; ++i) {
        String key = String::IntToStr(400 + static_cast<int>(w));
        key.cat(String("\t/"), -1);
        key.cat(String(std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + w)).c_str()), -1);
        if (i % 2 == 0) made[w].push_back(key);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (std::size_t w = 0; w < made.size(); ++w) {
    for (std::size_t k = 0; k < made[w].size(); ++k) {
      const int i = static_cast<int>(2 * k);
      const std::string expected =
          std::to_string(400 + w) + "\t/" + std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + w));
      ASSERT_EQ(expected, std::string(made[w][k].chars(), static_cast<std::size_t>(made[w][k].length())));
    }
  }
  made.clear();
  String after("404\t/after");
  EXPECT_EQ(String("404\t/after"), after);
}

// The flags the kernel shows for the mapping that holds `at`
// (/proc/self/smaps' VmFlags: "hg" once MADV_HUGEPAGE asked for large
// pages there); empty when no mapping holds it.
std::string FlagsOfMappingHolding(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = from <= address && address < to;
    } else if (inside && line.compare(0, 8, "VmFlags:") == 0) {
      return line.substr(8) + " ";
    }
  }
  return "";
}

TEST(TextArenaTest, TheRangeAsksForLargePagesOnlyWhereTheProgramAllowsThem) {
  if (!ArenaIsOn()) GTEST_SKIP() << "the text arena is off in this build";
  // A fresh large page has to come whole from the system's free memory,
  // which a virtual machine may have handed back to its host: far dearer
  // than small pages there, so the range grows in small pages, also past
  // the size from which it may take large ones, unless allowed to.
  std::vector<void*> blocks;
  // False when the range fills up first (a smaller one, under a limit).
  auto takeUntilClaimed = [&blocks](std::size_t bytes) {
    while (text_arena::ClaimedBytes() < bytes) {
      void* block = text_arena::Take(text_arena::kLargestBlock);
      if (block == nullptr) return false;
      blocks.push_back(block);
    }
    return true;
  };
  if (!takeUntilClaimed(std::size_t(46) << 20)) {
    for (void* b : blocks) text_arena::Give(b);
    GTEST_SKIP() << "the range is smaller than this test needs";
  }
  const std::string flags = FlagsOfMappingHolding(blocks.back());
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(std::string::npos, flags.find(" hg ")) << flags;

  // Allowed, the next steps of the range ask for them, where the kernel
  // has transparent huge pages at all.
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0) {
    text_arena::AllowLargePages(true);
    const bool claimed = takeUntilClaimed(std::size_t(52) << 20);
    text_arena::AllowLargePages(false);
    ASSERT_TRUE(claimed);
    EXPECT_NE(std::string::npos, FlagsOfMappingHolding(blocks.back()).find(" hg "))
        << FlagsOfMappingHolding(blocks.back());
  }
  for (void* b : blocks) text_arena::Give(b);
}

}  // namespace
