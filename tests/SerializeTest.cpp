/*
 * Checks a byte stream of tagged records: each write adds a tag byte, a four-byte size with the
 * low byte first, and the data, so a record takes 5 bytes more than its data. Reads go through the
 * records in order and must ask for the tag and size that were written. A read that does not fit
 * throws HostError and leaves the position alone. A stream either owns its bytes or borrows a
 * caller's buffer, which it copies before it writes.
 */
#include "host/Serialize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/HostError.h"

namespace {

TEST(SerializeTest, RecordsHoldTagSizeAndBytesLittleEndian) {
  Serialize s;
  const std::int32_t word = 0x01020304;
  s.Write(7, &word, 4);
  const std::vector<unsigned char> expected = {7, 4, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(expected, s.Bytes());
}

TEST(SerializeTest, ReadsBackInTheOrderWritten) {
  Serialize s;
  const std::int32_t a = 100, b = -1;
  s.Write(0, &a, 4);
  s.Write(1, &b, 4);
  s.Write(3, "xyz", 3);
  Serialize in(s.Bytes());
  std::int32_t x = 0, y = 0;
  char text[3];
  in.Read(0, &x, 4);
  in.Read(1, &y, 4);
  in.Read(3, text, 3);
  EXPECT_EQ(100, x);
  EXPECT_EQ(-1, y);
  EXPECT_EQ("xyz", std::string(text, 3));
  EXPECT_TRUE(in.AtEnd());
}

// Each read that does not fit throws, names the offset and what it wanted,
// fills nothing and leaves the position where it was.
TEST(SerializeTest, MismatchesAndTheEndThrowWithoutFilling) {
  Serialize s;
  const std::int32_t a = 42;
  s.Write(1, &a, 4);
  struct Case {
    const char* name;
    unsigned char tag;
    unsigned size;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"wrong tag", 0, 4, s.Bytes()},
      {"wrong size", 1, 2, s.Bytes()},
      {"empty", 1, 4, {}},
      {"header cut", 1, 4, {1, 4, 0}},
      {"bytes cut", 1, 4, {1, 4, 0, 0, 0, 42, 0}},
  };
  for (const Case& c : cases) {
    Serialize in(c.bytes);
    // A pattern that none of the records holds, so that even a partly filled target would show.
    std::int32_t target = 0x5a5a5a5a;
    try {
      in.Read(c.tag, &target, c.size);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const HostError& e) {
      const std::string what = e.what();
      EXPECT_NE(std::string::npos, what.find("offset 0")) << c.name << ": " << what;
      // The message names the tag asked for, not the one found: 0 in the first case, where the
      // stream holds 1.
      EXPECT_NE(std::string::npos, what.find("tag " + std::to_string(c.tag))) << c.name << ": " << what;
    }
    EXPECT_EQ(0x5a5a5a5a, target) << c.name;
    EXPECT_EQ(0u, in.Offset()) << c.name;
  }
}

TEST(SerializeTest, TakeBytesHandsOverWhatWasWrittenAndLeavesTheStreamEmpty) {
  Serialize s;
  s.Write(2, "abc", 3);
  // Moving a vector hands on its memory, so an unchanged address shows that nothing was copied.
  const unsigned char* where = s.Bytes().data();
  const std::vector<unsigned char> taken = s.TakeBytes();
  EXPECT_EQ((std::vector<unsigned char>{2, 3, 0, 0, 0, 'a', 'b', 'c'}), taken);
  EXPECT_EQ(where, taken.data()) << "the bytes were copied";
  EXPECT_TRUE(s.Bytes().empty());
  EXPECT_TRUE(s.AtEnd());
  s.Write(1, "z", 1);
  EXPECT_EQ((std::vector<unsigned char>{1, 1, 0, 0, 0, 'z'}), s.Bytes());
}

// A borrowing stream reads its caller's buffer in place, fails as any
// stream does, and copies it before it writes, so the caller's bytes never
// change.
TEST(SerializeTest, ABorrowingStreamReadsInPlaceAndNeverChangesTheBuffer) {
  Serialize s;
  const std::int32_t a = 7, b = 8;
  s.Write(1, &a, 4);
  s.Write(1, &b, 4);
  const std::vector<unsigned char> source = s.Bytes();

  Serialize in = Serialize::Borrowing(source);
  EXPECT_EQ(source.data(), in.Bytes().data());
  std::int32_t x = 0;
  in.Read(1, &x, 4);
  EXPECT_EQ(7, x);
  EXPECT_EQ(source.size() - 9, in.Remaining());
  EXPECT_THROW(in.Read(0, &x, 4), HostError);
  EXPECT_EQ(9u, in.Offset());

  // The write goes to the end of a copy and the read position stays at 9, so the next read still
  // gives b, while source keeps its 18 bytes.
  in.Write(3, "q", 1);
  EXPECT_EQ(s.Bytes(), source);
  EXPECT_EQ(source.size() + 6, in.Bytes().size());
  in.Read(1, &x, 4);
  EXPECT_EQ(8, x);

  Serialize other = Serialize::Borrowing(source);
  EXPECT_EQ(source, other.TakeBytes());
  EXPECT_EQ(s.Bytes(), source);
}

// A large stream keeps every byte, and is moved to new memory only a few
// times as it grows: each move copies all written so far.
TEST(SerializeTest, ALargeStreamKeepsEveryRecordAndMovesSeldom) {
  Serialize s;
  const unsigned char* last = nullptr;
  int movesPastAMegabyte = 0;
  char text[61];
  for (std::int32_t i = 0; s.Bytes().size() < (20u << 20); ++i) {
    // Lengths run from 0 to 60 and start again, so records without data are covered too.
    const unsigned length = static_cast<unsigned>(i % 61);
    for (unsigned c = 0; c < length; ++c) text[c] = static_cast<char>('a' + (i + c) % 26);
    s.Write(1, &i, 4);
    s.Write(2, text, length);
    // A changed address means that the buffer moved. Doubling from 1 MiB to 20 would take at least
    // four moves, so the limit of two asks for larger steps.
    if (s.Bytes().data() != last && s.Bytes().size() > (1u << 20)) ++movesPastAMegabyte;
    last = s.Bytes().data();
  }
  EXPECT_LE(movesPastAMegabyte, 2);

  // Reads out of the buffer that s owns, so s must stay alive and unchanged during the loop.
  Serialize in = Serialize::Borrowing(s.Bytes());
  for (std::int32_t i = 0; !in.AtEnd(); ++i) {
    std::int32_t word = -1;
    in.Read(1, &word, 4);
    ASSERT_EQ(i, word);
    const unsigned length = static_cast<unsigned>(i % 61);
    in.Read(2, text, length);
    for (unsigned c = 0; c < length; ++c) ASSERT_EQ(static_cast<char>('a' + (i + c) % 26), text[c]) << i;
  }
}

TEST(SerializeTest, HostErrorIsARuntimeError) {
  Serialize in;
  std::int32_t x;
  EXPECT_THROW(in.Read(0, &x, 4), std::runtime_error);
}

}  // namespace
