// A table's rows and hits, read from the state stream its instance saved.

#include "app/tally/TallyFigures.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/StreamWords.h"

namespace {

// A stream of the plug-in's shape: the version word, the default flag (and
// value), the pair count, then each key and its count.
Serialize TallyStream(int defaultFlag, const std::vector<std::pair<const char*, int>>& pairs) {
  Serialize s;
  PutWord(s, 100, 0);
  PutWord(s, defaultFlag);
  if (defaultFlag != 0) PutWord(s, 0);
  PutWord(s, static_cast<std::int32_t>(pairs.size()));
  for (const auto& p : pairs) {
    PutText(s, p.first);
    PutWord(s, p.second);
  }
  return s;
}

TEST(TallyFiguresTest, RowsArePairsAndHitsTheirCountsWithOrWithoutADefault) {
  for (int flag : {0, 1}) {
    TableFigures f;
    ASSERT_TRUE(ReadTallyFigures(TallyStream(flag, {{"404\t/a", 3}, {"500\t/b", 4}}).Bytes(), f)) << flag;
    EXPECT_TRUE(f.known);
    EXPECT_EQ(2u, f.rows);
    EXPECT_EQ(7u, f.hits);
  }
  TableFigures empty;
  ASSERT_TRUE(ReadTallyFigures(TallyStream(1, {}).Bytes(), empty));
  EXPECT_EQ(0u, empty.rows);
  EXPECT_EQ(0u, empty.hits);
}

TEST(TallyFiguresTest, AStreamOfAnotherShapeIsUnknownAndFillsNothing) {
  const std::vector<unsigned char> good = TallyStream(1, {{"404\t/a", 3}}).Bytes();
  std::vector<std::vector<unsigned char>> bad = {{}, good, good, good};
  bad[1].pop_back();    // cut inside the last count
  bad[2].push_back(0);  // a byte after the tally
  bad[3][0] = 1;        // the version word under another tag
  Serialize tooMany = TallyStream(1, {{"404\t/a", 3}});
  std::vector<unsigned char> claim = tooMany.Bytes();
  claim[9 + 9 + 9 + 5] = 2;  // two pairs claimed, one stored
  bad.push_back(claim);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    TableFigures f;
    f.caption = "kept";
    EXPECT_FALSE(ReadTallyFigures(bad[i], f)) << i;
    EXPECT_FALSE(f.known) << i;
    EXPECT_EQ(0u, f.rows) << i;
    EXPECT_EQ("kept", f.caption) << i;
  }
}

}  // namespace
