/*
 * Checks the name GetFullName builds: the number in decimal, then Tarnwell, then a filter text.
 * That text comes from the table's Filter entry, or from the plugin's own filter when the entry is
 * null; looking up a missing key adds it with the table's default.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "host/Filter.h"
#include "plugin/Tarnwell.h"
#include "tests/TestElements.h"

namespace {

class FullNameTest : public ::testing::Test {
 protected:
  FullNameTest() : params(NewParamTable()) { params->SetDefault(nullptr); }

  std::string FullName(int number) {
    // Not empty, so that a name appended to the old text instead of replacing it fails.
    String full("previous text");
    plugin.GetFullName(*params, full, number);
    return Text(full);
  }

  Tarnwell plugin;
  std::unique_ptr<ParamTable> params;
  VTExp x{String("x")};
};

TEST_F(FullNameTest, TheFilterParameterIsFoundInAnyLetterCase) {
  for (const char* key : {"Filter", "FILTER", "filter"}) {
    std::unique_ptr<ParamTable> fresh(NewParamTable());
    // The previous table moves into fresh and is freed at the end of the round, so each spelling
    // meets a table of its own.
    params.swap(fresh);
    params->SetDefault(nullptr);
    params->Insert(CSString(key), &x);
    plugin.filter = FilterHandle(String("unused"));
    EXPECT_EQ("2Tarnwellx", FullName(2)) << key;
    EXPECT_EQ(1, params->hashTable.entryCount) << key;
  }
}

TEST_F(FullNameTest, ANullParameterFallsBackToTheInstanceFilter) {
  params->Insert(CSString("Filter"), nullptr);
  plugin.filter = FilterHandle(String("/img/*"));
  EXPECT_EQ("1Tarnwell/img/*", FullName(1));
  EXPECT_EQ(1, params->hashTable.entryCount);

  Filter* filter = new Filter(String("*.php"));
  plugin.filter = FilterHandle(filter);
  // Gives up the reference from new; the handle's own keeps the filter alive for the call below.
  filter->DeleteRef();
  EXPECT_EQ("1Tarnwell*.php", FullName(1));
}

TEST_F(FullNameTest, AnAbsentKeyIsAddedWithTheTablesDefault) {
  params->Insert(CSString("Caption"), &x);
  EXPECT_EQ("3Tarnwell", FullName(3));
  EXPECT_EQ(2, params->hashTable.entryCount);
  VTExp** added = params->Find(CSString("Filter"));
  ASSERT_NE(nullptr, added);
  EXPECT_EQ(nullptr, *added);
  // The second call finds the entry the first one added, so the count stays at 2.
  EXPECT_EQ("3Tarnwell", FullName(3));
  EXPECT_EQ(2, params->hashTable.entryCount);

  std::unique_ptr<ParamTable> withDefault(NewParamTable());
  withDefault->SetDefault(&x);
  String full;
  plugin.GetFullName(*withDefault, full, 4);
  EXPECT_EQ("4Tarnwellx", Text(full));
  EXPECT_EQ(&x, *withDefault->Find(CSString("filter")));
}

TEST_F(FullNameTest, NumbersAreWrittenInDecimalIncludingZeroAndNegatives) {
  EXPECT_EQ("0Tarnwell", FullName(0));
  EXPECT_EQ("-7Tarnwell", FullName(-7));
  // INT_MIN has no positive int counterpart, so a conversion that simply negates would overflow
  // here.
  EXPECT_EQ("-2147483648Tarnwell", FullName(INT_MIN));
}

}  // namespace
