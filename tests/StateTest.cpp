// The plug-in's saved state: a version word, then its tally.

#include <gtest/gtest.h>

#include <string>

#include "host/HostError.h"
#include "tests/StreamWords.h"
#include "tests/TallyHelpers.h"

namespace {

TEST(StateTest, AFreshInstanceSavesTheVersionAndAnEmptyTally) {
  Tarnwell t;
  Serialize s;
  t.SaveState(s);
  StreamWords w(s);
  EXPECT_EQ(100, w.Word(0));
  EXPECT_EQ(1, w.Word());
  EXPECT_EQ(0, w.Word());
  EXPECT_EQ(0, w.Word());
  EXPECT_TRUE(w.AtEnd());
}

// The stored form, byte for byte: each record a tag, its size in four
// bytes and its bytes, every number little-endian.
TEST(StateTest, ATallyOfOneKeyIsStoredAsTheseBytes) {
  Tarnwell t;
  Feed(t, 404, "/x");
  Feed(t, 404, "/x");
  Serialize s;
  t.SaveState(s);
  const std::vector<unsigned char> expected = {
      0, 4, 0, 0, 0, 100, 0,   0,   0,               // the version word, 100
      1, 4, 0, 0, 0, 1,   0,   0,   0,               // the default flag
      1, 4, 0, 0, 0, 0,   0,   0,   0,               // the default value
      1, 4, 0, 0, 0, 1,   0,   0,   0,               // one pair
      2, 4, 0, 0, 0, 6,   0,   0,   0,               // its key's length
      3, 6, 0, 0, 0, '4', '0', '4', '\t', '/', 'x',  // its key
      1, 4, 0, 0, 0, 2,   0,   0,   0,               // its count
  };
  EXPECT_EQ(expected, s.Bytes());
}

TEST(StateTest, LoadingReplacesTheCountsAndCountingGoesOn) {
  Tarnwell source;
  for (int i = 0; i < 40; ++i) Feed(source, 404 + i % 3, "/p" + std::to_string(i % 30));
  Serialize s;
  source.SaveState(s);
  const std::map<std::string, int> saved = Tally(source);

  Tarnwell target;
  Feed(target, 500, "/only-before");
  Serialize in(s.Bytes());
  target.LoadState(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(saved, Tally(target));
  EXPECT_EQ(saved, Tally(source));  // saving changed nothing

  Feed(target, 404, "/p0");
  EXPECT_EQ(saved.at("404\t/p0") + 1, Tally(target)["404\t/p0"]);
}

TEST(StateTest, AnotherVersionIsNoticedAndGivesAnEmptyTally) {
  for (int version : {0, 99, 101}) {
    Tarnwell t;
    Feed(t, 404, "/before");
    Serialize s;
    std::int32_t v = version;
    s.Write(0, &v, 4);
    PutWord(s, 1);  // what follows must not be read
    Serialize in(s.Bytes());
    testing::internal::CaptureStdout();
    t.LoadState(in);
    EXPECT_EQ(
        "Serialized Tarnwell Page plugin is of a version that cannot be deserialized\n"
        "with this version of the plugin.  Reseting state.\n",
        testing::internal::GetCapturedStdout())
        << version;
    EXPECT_EQ(Serialize::kRecordHeader + 4, in.Offset()) << version;
    ExpectEmptyAndCountingAgain(t);
  }
}

TEST(StateTest, AStreamWithoutAVersionRecordThrowsWithAnEmptyTally) {
  Tarnwell t;
  Feed(t, 404, "/x");
  Serialize empty;
  EXPECT_THROW(t.LoadState(empty), HostError);
  EXPECT_TRUE(Tally(t).empty());
}

}  // namespace
