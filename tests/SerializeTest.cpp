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
    std::int32_t target = 0x5a5a5a5a;
    try {
      in.Read(c.tag, &target, c.size);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const HostError& e) {
      const std::string what = e.what();
      EXPECT_NE(std::string::npos, what.find("offset 0")) << c.name << ": " << what;
      EXPECT_NE(std::string::npos, what.find("tag " + std::to_string(c.tag))) << c.name << ": " << what;
    }
    EXPECT_EQ(0x5a5a5a5a, target) << c.name;
    EXPECT_EQ(0u, in.Offset()) << c.name;
  }
}

TEST(SerializeTest, HostErrorIsARuntimeError) {
  Serialize in;
  std::int32_t x;
  EXPECT_THROW(in.Read(0, &x, 4), std::runtime_error);
}

}  // namespace
