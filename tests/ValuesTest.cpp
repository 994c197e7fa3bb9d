/*
 * Checks the small value types that wrap host objects: how they compare, hash and print, and how a
 * FilterHandle shares a counted Filter. The handle tests give up the creator's own reference
 * early, so that the handles alone keep the filter alive. A filter that writes to a log when
 * destroyed then shows whether this happened once and at the right time.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/Filter.h"
#include "tests/TestElements.h"
#include "values/CSString.h"
#include "values/FilterHandle.h"
#include "values/MSFilename.h"

namespace {

// A filter that records when it is given back.
class TracingFilter : public Filter {
 public:
  TracingFilter(const char* text, std::string* log) : Filter(String(text)), log_(log) {}
  ~TracingFilter() override { *log_ += "deleted;"; }

 private:
  // Not owned. The destructor writes through it, so the string must outlive the filter; the tests
  // declare it before the handles for that reason.
  std::string* log_;
};

TEST(CSStringTest, ComparesWithoutLetterCase) {
  EXPECT_EQ(0, CSString("Filter").Compare(CSString("FILTER")));
  EXPECT_NE(0, CSString("Filter").Compare(CSString("Filters")));
  // The host string's result is passed on unreduced.
  EXPECT_EQ(String("a").iCompare(String("e")), CSString("a").Compare(CSString("e")));
  // Keys that compare equal must share a bucket, or a lookup in another letter case would miss
  // them.
  EXPECT_EQ(CSString::Hash(CSString("Filter"), 17), CSString::Hash(CSString("fILTER"), 17));
}

TEST(CSStringTest, CopiesShareAndPrintTheBareText) {
  const CSString key("Caption");
  const CSString copy(key);
  // Both sides are char pointers, so this compares addresses, not letters: the copy uses the same
  // block.
  EXPECT_EQ(key.chars(), copy.chars());
  EXPECT_EQ(0, copy.Compare(key));
  std::ostringstream out;
  copy.print(out);
  EXPECT_EQ("Caption", out.str());
}

TEST(MSFilenameTest, ComparesWithLetterCaseAndPrintsTheBareName) {
  const MSFilename lower(String("plugin.so")), upper(String("Plugin.so")), same(lower);
  EXPECT_NE(0, lower.Compare(upper));
  EXPECT_EQ(0, lower.Compare(same));
  std::ostringstream out;
  lower.print(out);
  EXPECT_EQ("plugin.so", out.str());
}

TEST(FilterHandleTest, WithoutAFilterUsesItsOwnText) {
  const FilterHandle handle(String("abc"));
  EXPECT_EQ("abc", Text(handle.ToParamStr()));
  std::ostringstream out;
  handle.print(out);
  EXPECT_EQ("Filter: abc\n", out.str());
}

TEST(FilterHandleTest, WithAFilterUsesItsTextAndGivesTheReferenceBackOnce) {
  std::string log;
  Filter* filter = new TracingFilter("/img/*", &log);
  {
    FilterHandle handle(filter);
    filter->DeleteRef();  // the host's own reference; the handle keeps one
    handle.paramText = String("ignored");
    EXPECT_EQ("/img/*", Text(handle.ToParamStr()));
    EXPECT_EQ(1, filter->RefCount());
    EXPECT_EQ("", log);
  }
  // A second release by the handle would show up here as a second entry, or worse.
  EXPECT_EQ("deleted;", log);
}

TEST(FilterHandleTest, CopiesHoldAReferenceEach) {
  std::string log;
  Filter* filter = new TracingFilter("x", &log);
  {
    FilterHandle a(filter);
    filter->DeleteRef();
    FilterHandle b(a);
    FilterHandle c;
    c = b;
    // One reference for each of a, b and c, the creator's being gone already. The assignment to
    // the empty c has to add its own, or the scope's end would release one too many.
    EXPECT_EQ(3, filter->RefCount());
  }
  EXPECT_EQ("deleted;", log);
}

TEST(FilterHandleTest, HandlesCompareByParameterText) {
  std::string log;
  Filter* filter = new TracingFilter("x", &log);
  const FilterHandle fromFilter(filter);
  filter->DeleteRef();
  EXPECT_EQ(0, fromFilter.Compare(FilterHandle(String("x"))));
  EXPECT_LT(FilterHandle(String("a")).Compare(FilterHandle(String("b"))), 0);
}

}  // namespace
