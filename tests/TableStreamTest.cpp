/*
 * Checks how a table is written to and read from a stream. The order is a default flag, the
 * default value only if the flag is 1, the number of pairs, then each key and its value. Some
 * tests read the writer's output word by word, others feed hand-made streams to the reader, and
 * the rest go through both.
 */
#include "containers/TableStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/HostError.h"
#include "tests/StreamWords.h"
#include "tests/TestElements.h"

namespace {

typedef Table<String, int> Tally;

// Copies the pairs into a sorted map, so that comparisons do not depend on bucket order. A key
// held twice would be hidden here, which is why entryCount is checked separately.
std::map<std::string, int> Contents(const Tally& t) {
  std::map<std::string, int> out;
  for (TableIterator<String, int> it(t.hashTable); !it.AtEnd(); it.Advance()) {
    out[Text(it.Current().primary)] = it.Current().secondary;
  }
  return out;
}

TEST(TableStreamTest, AnEmptyDefaultedTableIsThreeWords) {
  Tally t(&String::Hash, 17);
  t.SetDefault(0);
  Serialize s;
  s << t;
  StreamWords w(s);
  EXPECT_EQ(1, w.Word());
  EXPECT_EQ(0, w.Word());
  EXPECT_EQ(0, w.Word());
  EXPECT_TRUE(w.AtEnd());
}

TEST(TableStreamTest, WithoutADefaultNoDefaultWordAndPairsInIterationOrder) {
  Tally t(&String::Hash, 17);
  t.Insert(String("a"), 3);
  t.Insert(String("b"), -4);
  Serialize s;
  s << t;
  StreamWords w(s);
  EXPECT_EQ(0, w.Word());
  EXPECT_EQ(2, w.Word());
  // Walks the unchanged table again to know the expected order, since that depends on the hash.
  for (TableIterator<String, int> it(t.hashTable); !it.AtEnd(); it.Advance()) {
    EXPECT_EQ(Text(it.Current().primary), w.Text());
    EXPECT_EQ(it.Current().secondary, w.Word());
  }
  EXPECT_TRUE(w.AtEnd());
}

TEST(TableStreamTest, ReadingClearsAndTakesTheDefaultOnlyWhenFlagged) {
  Tally t(&String::Hash, 17);
  t.SetDefault(5);
  t.Insert(String("old"), 1);
  Serialize flagged;
  PutWord(flagged, 1);
  PutWord(flagged, 7);
  PutWord(flagged, 0);
  Serialize in(flagged.Bytes());
  in >> t;
  EXPECT_TRUE(Contents(t).empty());
  EXPECT_EQ(1, t.hasDefault);
  EXPECT_EQ(7, t.defaultValue);

  Serialize unflagged;
  PutWord(unflagged, 0);
  PutWord(unflagged, 0);
  Serialize in2(unflagged.Bytes());
  // With flag 0 the stream carries no default, so the 7 from the previous read stays.
  in2 >> t;
  EXPECT_EQ(1, t.hasDefault);
  EXPECT_EQ(7, t.defaultValue);
}

TEST(TableStreamTest, ARepeatedKeyKeepsItsLastValueAndANegativeCountReadsNothing) {
  Serialize s;
  PutWord(s, 1);
  PutWord(s, 0);
  PutWord(s, 2);
  PutText(s, "k");
  PutWord(s, 3);
  PutText(s, "k");
  PutWord(s, 5);
  Tally t(&String::Hash, 17);
  Serialize in(s.Bytes());
  in >> t;
  EXPECT_EQ((std::map<std::string, int>{{"k", 5}}), Contents(t));
  // Two pairs were announced, but the second "k" must overwrite the 3 with 5 and not add an entry.
  EXPECT_EQ(1, t.hashTable.entryCount);

  Serialize negative;
  PutWord(negative, 0);
  // Taken as no pairs at all: the reader stops after this word without looking for a key.
  PutWord(negative, -3);
  Serialize in2(negative.Bytes());
  in2 >> t;
  EXPECT_TRUE(Contents(t).empty());
  EXPECT_TRUE(in2.AtEnd());
}

TEST(TableStreamTest, RoundTripKeepsEveryPair) {
  Tally t(&String::Hash, 17);
  t.SetDefault(0);
  // Values run from -250 to 249, so negative numbers and zero make the trip too; the empty key
  // below is the 501st pair.
  for (int i = 0; i < 500; ++i) t[String::IntToStr(i * 31)] = i - 250;
  t[String("")] = 9;
  Serialize s;
  s << t;
  Tally back(&String::Hash, 17);
  Serialize in(s.Bytes());
  in >> back;
  EXPECT_EQ(Contents(t), Contents(back));
  EXPECT_TRUE(in.AtEnd());
}

TEST(TableStreamTest, ACutStreamThrowsAndKeepsThePairsReadSoFar) {
  Tally t(&String::Hash, 17);
  t.SetDefault(0);
  t[String("a")] = 1;
  t[String("b")] = 2;
  Serialize s;
  s << t;
  std::vector<unsigned char> bytes = s.Bytes();
  // The stream ends with a value of four bytes, so this cut leaves the second pair its key but
  // only one byte of its value.
  bytes.resize(bytes.size() - 3);
  Tally back(&String::Hash, 17);
  Serialize in(bytes);
  EXPECT_THROW(in >> back, HostError);
  // Only the number is checked, because which key was written first depends on the hash.
  EXPECT_EQ(1, back.hashTable.entryCount);
}

}  // namespace
