/*
 * Checks the text type that keys and counts are held in: its copies share one reference-counted
 * block, and a changing operation must detach from the sharers first. Block addresses from chars()
 * and the figure from ShareCount() serve as evidence of sharing, of growth in place and of texts
 * kept per thread. Other tests fix ordering, search and hash values, and push many sizes through
 * the reuse of released blocks, on one thread and across two. The last ones send texts through a
 * Serialize stream and back, damaged lengths included.
 */
#include "host/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/HostError.h"
#include "host/Serialize.h"

namespace {

// The length is passed on, so bytes after a NUL stay part of the compared text.
std::string Text(const String& s) { return std::string(s.chars(), s.length()); }

TEST(StringTest, CopiesShareTheBlockUntilOneChanges) {
  String a("abc");
  String b(a);
  EXPECT_EQ(a.chars(), b.chars());
  EXPECT_EQ(2, a.ShareCount());

  // The append gives b a block of its own, so a's share count falls from 2 to 1. A length of -1
  // takes the whole source.
  b.cat(String("def"), -1);
  EXPECT_EQ("abc", Text(a));
  EXPECT_EQ("abcdef", Text(b));
  EXPECT_EQ(1, a.ShareCount());
}

TEST(StringTest, EveryChangingOperationLeavesSharersAlone) {
  const String original("hello\tworld");
  struct Case {
    const char* name;
    // A lambda that captures nothing converts to this plain function pointer, which lets each case
    // carry its own operation.
    void (*change)(String&);
    const char* expected;
  } cases[] = {
      {"cat", [](String& s) { s.cat(String("!"), -1); }, "hello\tworld!"},
      {"cat part", [](String& s) { s.cat(String("xyz"), 2); }, "hello\tworldxy"},
      {"cpy", [](String& s) { s.cpy(String("other")); }, "other"},
      {"Left", [](String& s) { s.Left(5); }, "hello"},
      {"Right", [](String& s) { s.Right(5); }, "world"},
      {"Left 0", [](String& s) { s.Left(0); }, ""},
      {"Right past length", [](String& s) { s.Right(99); }, "hello\tworld"},
      {"Assign", [](String& s) { s.Assign("zz", 2); }, "zz"},
  };
  for (const Case& c : cases) {
    // Three texts hold one block here, and changing the third must leave both others as they were.
    String shared(original);
    String changed(original);
    c.change(changed);
    EXPECT_EQ(c.expected, Text(changed)) << c.name;
    EXPECT_EQ("hello\tworld", Text(shared)) << c.name;
    EXPECT_EQ("hello\tworld", Text(original)) << c.name;
  }
}

// Source and target are the same block here, directly for s and through a sharer for t. If growing
// released or overwrote the old bytes before they were copied, the second half would be wrong.
TEST(StringTest, CatOfItselfDoublesTheText) {
  String s("ab");
  s.cat(s, -1);
  EXPECT_EQ("abab", Text(s));
  String t("xy");
  String u(t);
  t.cat(u, -1);
  EXPECT_EQ("xyxy", Text(t));
  EXPECT_EQ("xy", Text(u));
}

TEST(StringTest, ManyAppendsKeepEveryByte) {
  String s;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    s.cat(String(piece.c_str()), -1);
    expected += piece;
  }
  EXPECT_EQ(expected, Text(s));
}

// INT_MIN has no positive counterpart in an int, so a conversion that negates first would overflow
// on it.
TEST(StringTest, IntToStrWritesDecimal) {
  const std::pair<int, const char*> cases[] = {{0, "0"},
                                               {7, "7"},
                                               {404, "404"},
                                               {1023, "1023"},
                                               {1024, "1024"},
                                               {-1, "-1"},
                                               {INT_MAX, "2147483647"},
                                               {INT_MIN, "-2147483648"}};
  // Twice: the second time a small number's text is the kept one.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) EXPECT_EQ(c.second, Text(String::IntToStr(c.first))) << round;
  }
}

TEST(StringTest, SmallNumbersShareATextThatNoChangeReaches) {
  // A report's hit counts are mostly small numbers: each is one block.
  String a = String::IntToStr(7);
  String b = String::IntToStr(7);
  EXPECT_EQ(a.chars(), b.chars());
  // Both temporaries live until the comparison is done, so a released block handed out twice
  // cannot make the addresses equal.
  EXPECT_NE(String::IntToStr(5000).chars(), String::IntToStr(5000).chars());
  // Every changing operation copies first, so the kept text stays "7".
  b.cat(String("\t/x"), -1);
  String c = String::IntToStr(7);
  c.Left(0);
  String d = String::IntToStr(7);
  d.cpy(String("other"));
  EXPECT_EQ("7\t/x", Text(b));
  EXPECT_EQ("7", Text(a));
  EXPECT_EQ("7", Text(String::IntToStr(7)));

  // Another thread keeps texts of its own; one it made outlives the thread.
  String madeThere;
  std::thread other([&madeThere] {
    madeThere = String::IntToStr(7);
    String again = String::IntToStr(7);
    EXPECT_EQ(madeThere.chars(), again.chars());
  });
  // Joining first makes it sound to read madeThere here, since the thread writes it without a
  // lock.
  other.join();
  EXPECT_NE(a.chars(), madeThere.chars());
  EXPECT_EQ("7", Text(madeThere));
  // The thread's own kept reference went when it ended, which leaves this text as the sole holder.
  EXPECT_EQ(1, madeThere.ShareCount());
}

TEST(StringTest, StrchrFindsFromAnIndexAndAnswersMinusOneWhenAbsent) {
  const String s("a\tb\tc");
  EXPECT_EQ(1, s.strchr('\t', 0));
  // The answer counts from the start of the text, not from the starting index: searching from 2
  // finds the TAB at 3.
  EXPECT_EQ(3, s.strchr('\t', 2));
  EXPECT_EQ(-1, s.strchr('\t', 4));
  EXPECT_EQ(-1, s.strchr('x', 0));
  EXPECT_EQ(-1, String().strchr('\t', 0));
}

TEST(StringTest, ComparisonsOrderBytesAndPrefixes) {
  EXPECT_EQ(0, String("abc").Compare(String("abc")));
  EXPECT_LT(String("abc").Compare(String("abd")), 0);
  EXPECT_LT(String("ab").Compare(String("abc")), 0);
  EXPECT_GT(String("b").Compare(String("abc")), 0);
  EXPECT_NE(0, String("ABC").Compare(String("abc")));
  EXPECT_EQ(0, String("ABC").iCompare(String("abc")));
  // Compared as raw bytes this would come out the other way, since 'a' (97) is above 'A' (65).
  EXPECT_LT(String("abc").iCompare(String("ABD")), 0);
  EXPECT_EQ(0, String().Compare(String("")));
  // Bytes above 127 sort after ASCII, as unsigned bytes.
  EXPECT_GT(String("\xe9").Compare(String("z")), 0);
}

TEST(StringTest, TextsMayHoldNulBytes) {
  // The length is given because a plain C string would end at the NUL. A comparison that stopped
  // there would also call these two equal.
  const String a("a\0b", 3);
  const String b("a\0c", 3);
  EXPECT_EQ(3, a.length());
  EXPECT_LT(a.Compare(b), 0);
  std::ostringstream out;
  a.print(out);
  EXPECT_EQ(std::string("a\0b", 3), out.str());
}

TEST(StringTest, HashIsFixedAcrossRunsAndMachines) {
  // Reports list equal counts in hash order, so the values are part of
  // what makes a report reproducible.
  EXPECT_EQ(String::Hash(String("404\t/a.html"), 17), String::Hash(String("404\t/a.html"), 17));
  // Fixed numbers catch a change to the hash function, which comparing a hash with itself cannot.
  EXPECT_EQ(329182, String::Hash(String("404\t/a.html"), 1000003));
  EXPECT_EQ(134491, String::Hash(String(""), 1000003));
  EXPECT_EQ(909983, String::Hash(String("a somewhat longer text of 33 byte"), 1000003));
}

TEST(StringTest, HashSpreadsKeysOverTheBuckets) {
  const int buckets = 53;
  int used[53] = {0};
  for (int i = 0; i < 5300; ++i) {
    const std::string key = "404\t/page" + std::to_string(i) + ".html";
    const int h = String::Hash(String(key.c_str()), buckets);
    // The range is asserted before h is used as an index, as a bad value would write outside the
    // array.
    ASSERT_GE(h, 0);
    ASSERT_LT(h, buckets);
    ++used[h];
  }
  for (int b = 0; b < buckets; ++b) {
    // 5300 keys over 53 buckets average 100 each, so a bucket may stray by just under half of
    // that.
    EXPECT_GT(used[b], 50) << "bucket " << b;
    EXPECT_LT(used[b], 150) << "bucket " << b;
  }
}

TEST(StringTest, HashStaysInRangeForAnyBucketCount) {
  // One bucket leaves 0 as the sole answer, while counts near INT_MAX would expose a remainder
  // that turned negative.
  for (const int n : {1, 2, 3, 17, 53, 1000003, INT_MAX - 1, INT_MAX}) {
    for (int i = 0; i < 2000; ++i) {
      const std::string key = "500\t/x?" + std::to_string(i);
      const int h = String::Hash(String(key.c_str()), n);
      ASSERT_GE(h, 0) << n;
      ASSERT_LT(h, n) << n;
      const int ih = String::iHash(String(key.c_str()), n);
      ASSERT_GE(ih, 0) << n;
      ASSERT_LT(ih, n) << n;
    }
  }
}

TEST(StringTest, TextsOfEverySizeSurviveTheReuseOfReleasedBlocks) {
  // Released blocks are handed out again for texts of about the same size;
  // a block given to a text larger than its room would show here as a
  // changed neighbour (and in the sanitizer build as an overflow).
  std::vector<String> kept;
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 300; ++n) {
      String dropped(std::string(static_cast<std::size_t>(n), 'd').c_str());
      String grown;
      // Growing by small pieces takes the text through many block sizes. For n = 5 it becomes
      // "cabcabc", and its part below is "ca".
      for (int i = 0; i < n; ++i) grown.append(i % 2 ? "ab" : "c", i % 2 ? 2 : 1);
      kept.push_back(grown);
      String part(grown);
      part.Left(n / 2);
      kept.push_back(part);
    }
  }
  // Checking waits until every text is built, so damage done by a later one is seen. k follows the
  // order of pushing: each grown text, then its first n / 2 characters.
  std::size_t k = 0;
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 300; ++n) {
      std::string expected;
      for (int i = 0; i < n; ++i) expected += i % 2 ? "ab" : "c";
      ASSERT_EQ(expected, std::string(kept[k].chars(), static_cast<std::size_t>(kept[k].length()))) << n;
      ++k;
      ASSERT_EQ(expected.substr(0, static_cast<std::size_t>(n / 2)),
                std::string(kept[k].chars(), static_cast<std::size_t>(kept[k].length())))
          << n;
      ++k;
    }
  }
}

TEST(StringTest, ReserveKeepsTheTextAndLeavesSharersAlone) {
  String a("404\t/a");
  String b(a);
  // b still shares a's block here, so making room has to detach it as a change would.
  b.reserve(200);
  b.append("b", 1);
  EXPECT_EQ(String("404\t/a"), a);
  EXPECT_EQ(String("404\t/ab"), b);
  String c("short");
  c.reserve(2);  // never shortens
  EXPECT_EQ(String("short"), c);
}

TEST(StringTest, ATextGrowsIntoTheRoomItsBlockHas) {
  // A key's status then takes a TAB: the block the allocator gave for
  // three characters has room for a fourth.
  String key("404");
  const char* before = key.chars();
  key.cat(String("\t"), -1);
  EXPECT_EQ(before, key.chars());
  EXPECT_EQ(String("404\t"), key);
  // What is reserved is there to the last character.
  String row;
  row.reserve(300);
  // Taken after the reserve, this address must hold through all 300 appends, which shows that none
  // of them moved the text.
  before = row.chars();
  for (int i = 0; i < 300; ++i) row.append("x", 1);
  EXPECT_EQ(before, row.chars());
  EXPECT_EQ(300, row.length());
}

TEST(StringTest, BlocksReleasedOnOtherThreadsAreFine) {
  // A text made on one thread and dropped on another goes into the second
  // thread's reuse, and what that thread keeps is let go when it ends.
  std::vector<String> made;
  for (int i = 0; i < 200; ++i) made.push_back(String(std::string(static_cast<std::size_t>(i % 120), 'm').c_str()));
  std::thread other([&made] {
    // These blocks were made on the main thread and are released here, and the loop then asks for
    // the same lengths again.
    made.clear();
    for (int i = 0; i < 200; ++i) {
      String s(std::string(static_cast<std::size_t>(i % 120), 'o').c_str());
      ASSERT_EQ(i % 120, s.length());
    }
  });
  other.join();
  EXPECT_TRUE(made.empty());
  String after(std::string(60, 'a').c_str());
  EXPECT_EQ(60, after.length());
}

TEST(StringTest, CaseFoldingHashIgnoresLetterCaseOnly) {
  EXPECT_EQ(String::iHash(String("Filter"), 101), String::iHash(String("FILTER"), 101));
  std::set<int> seen;
  for (const char* s : {"Filter", "Filters", "Caption", "Top", "Id", "Note"}) {
    // The large bucket count makes a chance collision unlikely, so six distinct values show that
    // different words still hash apart.
    seen.insert(String::iHash(String(s), 1000003));
  }
  EXPECT_EQ(6u, seen.size());
}

TEST(StringTest, SaveAndRestoreRoundTripAnyBytes) {
  const String texts[] = {String(), String("x"), String("404\t/a b?c=d"), String("\0\t\n\xff", 4)};
  Serialize out;
  for (const String& t : texts) t.SaveState(out);
  Serialize in(out.Bytes());
  for (const String& t : texts) {
    // Starting from other text shows that restoring replaces it, even when the saved text is
    // empty.
    String back("previous");
    back.RestoreState(in);
    EXPECT_EQ(0, back.Compare(t));
  }
  EXPECT_TRUE(in.AtEnd());
}

TEST(StringTest, RestoreRefusesALengthTheStreamCannotHold) {
  Serialize out;
  const std::int32_t huge = INT32_MAX;
  // Tag 2 carries the length and tag 3 the bytes, so this claims INT32_MAX bytes where three
  // follow.
  out.Write(2, &huge, 4);
  out.Write(3, "abc", 3);
  Serialize in(out.Bytes());
  String back("kept");
  EXPECT_THROW(back.RestoreState(in), HostError);
  // A refused restore leaves the old text whole, so the length has to be checked before anything
  // is replaced.
  EXPECT_EQ("kept", Text(back));

  Serialize negative;
  // Taken as unsigned, -5 would become a huge length, so the sign needs refusing too.
  const std::int32_t minus = -5;
  negative.Write(2, &minus, 4);
  Serialize in2(negative.Bytes());
  EXPECT_THROW(back.RestoreState(in2), HostError);
}

}  // namespace
