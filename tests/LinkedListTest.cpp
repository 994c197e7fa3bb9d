/*
 * Checks a linked list with a head, a tail and a count, from adding and searching to clearing,
 * printing and sorting. Tests typically build a small list, act on it, flatten it to a string to
 * compare its order, and ask IsSound about its structure. The sorting tests can pass a comparison
 * that records its calls in variables shared by the whole file, which their fixture resets before
 * each test. Long sorts are held against a merge sort on a vector, which must give the same order
 * with the same number of comparisons.
 */
#include "containers/LinkedList.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "containers/DataPair.h"
#include "host/String.h"
#include "host/VTExp.h"
#include "tests/TestElements.h"
#include "values/CSString.h"

namespace {

// The String is the key that searching and Compare go by; the int is what SortBySecondary orders
// by.
typedef DataPair<String, int> Pair;

// Follows the next links from the head only, so a wrong tail or count does not show in the result.
// That is why tests also call IsSound.
std::string Keys(const LinkedList<String>& list) {
  std::string out;
  for (const LLLink<String>* n = list.head; n; n = n->next) out += Text(n->data);
  return out;
}

std::string Pairs(const LinkedList<Pair>& list) {
  std::string out;
  for (const LLLink<Pair>* n = list.head; n; n = n->next) {
    out += "(" + Text(n->data.primary) + "," + std::to_string(n->data.secondary) + ")";
  }
  return out;
}

TEST(LinkedListTest, AddsAtBothEnds) {
  LinkedList<String> list;
  EXPECT_TRUE(IsSound(list));
  list.AddToHead(new LLLink<String>(String("p")));
  list.AddToHead(new LLLink<String>(String("q")));
  list.AddToTail(new LLLink<String>(String("r")));
  EXPECT_EQ("qpr", Keys(list));
  EXPECT_EQ(3, list.count);
  EXPECT_TRUE(IsSound(list));

  LinkedList<String> single;
  single.AddToTail(new LLLink<String>(String("x")));
  // Adding to the tail of an empty list has to set the head as well.
  EXPECT_EQ(single.head, single.tail);
  EXPECT_TRUE(IsSound(single));
}

TEST(LinkedListTest, SearchFindsTheNodeNearestTheHead) {
  LinkedList<Pair> list;
  Add(list, Pair(String("a"), 1));
  LLLink<Pair>* first_b = Add(list, Pair(String("b"), 2));
  Add(list, Pair(String("b"), 3));
  // The probe's 99 matches neither stored value, so the key alone decides, and of the two nodes
  // with key b the earlier one is returned.
  EXPECT_EQ(first_b, list.SearchList(Pair(String("b"), 99)));
  EXPECT_EQ(nullptr, list.SearchList(Pair(String("c"), 0)));
  EXPECT_EQ(nullptr, LinkedList<Pair>().SearchList(Pair(String("a"), 0)));
}

TEST(LinkedListTest, SearchWithCaseFreeKeysIgnoresLetterCase) {
  typedef DataPair<CSString, VTExp*> Param;
  LinkedList<Param> list;
  // Destroyed before the list, which is declared above it, so the list's cleanup must not follow
  // the stored pointer.
  VTExp value(String("v"));
  LLLink<Param>* node = Add(list, Param(CSString("Filter"), &value));
  EXPECT_EQ(node, list.SearchList(Param(CSString("filter"), nullptr)));
  EXPECT_EQ(nullptr, list.SearchList(Param(CSString("Filters"), nullptr)));
}

// The result is 0 when something was removed and 1 when nothing matched, an empty list included.
// The inputs put matches side by side at the head, at both ends, at the tail alone and in every
// node, the places where head or tail must be moved.
TEST(LinkedListTest, RemoveMatchingNodesRemovesEveryMatch) {
  struct Case {
    const char* input;
    const char* probe;
    int result;
    const char* left;
  } cases[] = {
      {"xxy", "x", 0, "y"}, {"xyx", "x", 0, "y"}, {"xyz", "q", 1, "xyz"},
      {"", "x", 1, ""},     {"xxx", "x", 0, ""},  {"xyz", "z", 0, "xy"},
  };
  for (const Case& c : cases) {
    LinkedList<String> list;
    for (const char* p = c.input; *p; ++p) Add(list, String(std::string(1, *p).c_str()));
    const LLLink<String> probe{String(c.probe)};
    EXPECT_EQ(c.result, list.RemoveMatchingNodes(probe)) << c.input;
    EXPECT_EQ(c.left, Keys(list)) << c.input;
    EXPECT_TRUE(IsSound(list)) << c.input;
  }
}

TEST(LinkedListTest, ClearListReleasesTheTextsAndCanRunTwice) {
  const String shared("kept");
  LinkedList<String> list;
  Add(list, shared);
  Add(list, shared);
  // One share is held by the local and one by each of the two nodes; clearing must give back the
  // nodes' two.
  EXPECT_EQ(3, shared.ShareCount());
  list.ClearList();
  EXPECT_EQ(1, shared.ShareCount());
  EXPECT_TRUE(IsSound(list));
  list.ClearList();
  EXPECT_EQ(0, list.count);
}

TEST(LinkedListTest, PointerElementsAreNeitherOwnedNorCompared) {
  LinkedList<String> first;
  LinkedList<String> second;
  Add(first, String("a"));
  {
    // This list of pointers ends with the block, and the lists it pointed to must outlive it.
    LinkedList<LinkedList<String>*> lists;
    Add(lists, &first);
    Add(lists, &second);
  }
  EXPECT_EQ("a", Keys(first));  // still alive and usable
  Add(first, String("b"));
  EXPECT_EQ(2, first.count);

  // Pointers compare as unsigned addresses, whatever they point to.
  LinkedList<String> pair[2];
  // Elements of one array have rising addresses, so the expected order is certain. The contents
  // are set the other way round, z in the low list and a in the high one, so comparing what is
  // pointed to would give the opposite result.
  LinkedList<String>* low = &pair[0];
  LinkedList<String>* high = &pair[1];
  Add(*high, String("a"));
  Add(*low, String("z"));
  const LLLink<LinkedList<String>*> lowNode(low), highNode(high), lowAgain(low);
  EXPECT_EQ(1, highNode.Compare(lowNode));
  EXPECT_EQ(-1, lowNode.Compare(highNode));
  EXPECT_EQ(0, lowNode.Compare(lowAgain));
}

TEST(LinkedListTest, CompareLooksAtTheFirstElementsOnly) {
  LinkedList<String> az, b, empty;
  Add(az, String("a"));
  Add(az, String("z"));
  Add(b, String("b"));
  EXPECT_EQ(-1, az.Compare(b));
  EXPECT_EQ(1, b.Compare(az));
  // An empty list on either side compares as 0, so a result of 0 does not mean equal contents.
  EXPECT_EQ(0, empty.Compare(az));
  EXPECT_EQ(0, az.Compare(empty));
}

TEST(LinkedListTest, PairsCompareByKeyAndReduceTheResult) {
  EXPECT_EQ(0, Pair(String("k"), 1).Compare(Pair(String("k"), 2)));
  EXPECT_EQ(-1, Pair(String("a"), 0).Compare(Pair(String("b"), 0)));
  EXPECT_EQ(1, Pair(String("zz"), 0).Compare(Pair(String("a"), 0)));
}

TEST(LinkedListTest, PrintWritesElementsWithoutSeparators) {
  std::ostringstream out;
  LinkedList<Pair> list;
  list.print(out);
  EXPECT_EQ("", out.str());
  Add(list, Pair(String("a"), 17));
  Add(list, Pair(String("b"), -2));
  list.print(out);
  // The line breaks come from the pairs' own print; the list adds nothing between elements. The
  // earlier print of the empty list left the stream empty, so this is the second print alone.
  EXPECT_EQ("a:17\nb:-2\n", out.str());

  std::ostringstream param;
  DataPair<CSString, VTExp*>(CSString("Filter"), nullptr).print(param);
  EXPECT_EQ("Filter:(null VTExp)\n", param.str());
  VTExp value(String("x*"));
  std::ostringstream withValue;
  DataPair<CSString, VTExp*>(CSString("Filter"), &value).print(withValue);
  EXPECT_EQ("Filter:x*\n", withValue.str());
}

// --- Sorting -------------------------------------------------------------

int calls = 0;
std::vector<std::pair<std::string, std::string>> arguments;

// Must return just what SortBySecondary does, so that counting does not change the order.
int CountingBySecondary(Pair* x, Pair* y) {
  ++calls;
  arguments.emplace_back(Text(x->primary), Text(y->primary));
  return Pair::SortBySecondary(x, y);
}

LinkedList<Pair>* Build(std::initializer_list<std::pair<const char*, int>> items,
                        std::vector<LLLink<Pair>*>* nodes = nullptr) {
  auto* list = new LinkedList<Pair>();
  for (const auto& item : items) {
    LLLink<Pair>* n = Add(*list, Pair(String(item.first), item.second));
    if (nodes) nodes->push_back(n);
  }
  return list;
}

class SortTest : public ::testing::Test {
 protected:
  // The two variables are global and would otherwise carry calls over from the test before.
  void SetUp() override {
    calls = 0;
    arguments.clear();
  }
};

TEST_F(SortTest, EmptyAndSingleListsNeverCallTheComparison) {
  std::unique_ptr<LinkedList<Pair>> empty(Build({}));
  empty->Sort(&CountingBySecondary);
  std::unique_ptr<LinkedList<Pair>> one(Build({{"a", 1}}));
  one->Sort(&CountingBySecondary);
  EXPECT_EQ(0, calls);
  EXPECT_EQ("(a,1)", Pairs(*one));
  EXPECT_TRUE(IsSound(*empty));
}

TEST_F(SortTest, TwoNodesCallTheComparisonOnceWithTheSecondFirst) {
  std::unique_ptr<LinkedList<Pair>> ordered(Build({{"x", 2}, {"y", 1}}));
  ordered->Sort(&CountingBySecondary);
  // Has to be an ASSERT, because arguments[0] below exists only if a call was made.
  ASSERT_EQ(1, calls);
  EXPECT_EQ(std::make_pair(std::string("y"), std::string("x")), arguments[0]);
  EXPECT_EQ("(x,2)(y,1)", Pairs(*ordered));  // nonzero: x moves first

  std::unique_ptr<LinkedList<Pair>> tie(Build({{"x", 1}, {"y", 1}}));
  tie->Sort(&CountingBySecondary);
  EXPECT_EQ("(y,1)(x,1)", Pairs(*tie));  // zero: y moves first
}

// The list splits into a b and c d e. Sorting a b takes 1 call, d e takes 1, merging c with d e
// takes 2, and the last merge of b a with d e c takes 4: 8 in all.
TEST_F(SortTest, FivePairsSortHighestFirstWithEightCalls) {
  std::unique_ptr<LinkedList<Pair>> list(Build({{"a", 1}, {"b", 3}, {"c", 1}, {"d", 3}, {"e", 2}}));
  list->Sort(&CountingBySecondary);
  EXPECT_EQ("(d,3)(b,3)(e,2)(c,1)(a,1)", Pairs(*list));
  EXPECT_EQ(8, calls);
}

// With x, y and z equal, y z becomes z y, and x, from the first half, then loses each tie. The row
// with INT_MIN and INT_MAX needs a comparison that does not subtract, since their difference
// overflows an int.
TEST_F(SortTest, OrdersByValueDescendingWithTiesReversed) {
  struct Case {
    std::initializer_list<std::pair<const char*, int>> input;
    const char* expected;
  } cases[] = {
      {{{"x", 5}, {"y", 5}, {"z", 5}}, "(z,5)(y,5)(x,5)"},
      {{{"x", 1}, {"y", 2}, {"z", 3}}, "(z,3)(y,2)(x,1)"},
      {{{"x", 3}, {"y", 2}, {"z", 1}}, "(x,3)(y,2)(z,1)"},
      {{{"n", -1}, {"z", 0}}, "(z,0)(n,-1)"},
      {{{"a", INT_MIN}, {"b", INT_MAX}, {"c", 0}}, "(b,2147483647)(c,0)(a,-2147483648)"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<LinkedList<Pair>> list(Build(c.input));
    list->Sort(&Pair::SortBySecondary);
    EXPECT_EQ(c.expected, Pairs(*list));
  }
}

TEST_F(SortTest, WithoutAFunctionSortsByKeyWithTiesReversed) {
  std::unique_ptr<LinkedList<Pair>> list(Build({{"b", 1}, {"a", 2}, {"b", 3}}));
  list->Sort();
  // Without a function the keys rise, while SortBySecondary puts the highest value first. The
  // later b still comes before the earlier one.
  EXPECT_EQ("(a,2)(b,3)(b,1)", Pairs(*list));
}

// The top-down merge on a vector: split at count / 2, the second half's
// head compared first, a tie taking it. Counts its comparisons.
std::vector<Pair> ModelSort(const std::vector<Pair>& in, int& comparisons) {
  if (in.size() <= 1) return in;
  // Rounds down, so an odd list has its longer half second: 5 splits into 2 and 3.
  const std::size_t half = in.size() / 2;
  std::vector<Pair> a = ModelSort(std::vector<Pair>(in.begin(), in.begin() + static_cast<long>(half)), comparisons);
  std::vector<Pair> b = ModelSort(std::vector<Pair>(in.begin() + static_cast<long>(half), in.end()), comparisons);
  std::vector<Pair> out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    ++comparisons;
    // The second half's element is passed first. Nonzero means the first half's value is greater
    // and goes out first; zero, which includes a tie, takes the second half's.
    if (Pair::SortBySecondary(&b[j], &a[i]) != 0) {
      out.push_back(a[i++]);
    } else {
      out.push_back(b[j++]);
    }
  }
  // One half is used up by now, so only one of these two inserts adds anything.
  out.insert(out.end(), a.begin() + static_cast<long>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<long>(j), b.end());
  return out;
}

TEST_F(SortTest, LongListsSortAsTheTopDownMergeDoesWithTheSameComparisons) {
  for (int n : {3, 4, 5, 17, 100, 1001}) {
    for (int spread : {2, 50}) {  // many ties, few ties
      std::vector<Pair> input;
      LinkedList<Pair> list;
      for (int i = 0; i < n; ++i) {
        // Each key is the element's index and so unique, which lets the key check below catch ties
        // in the wrong order. With spread 2 the values alternate 0 and 1; with 50 they first
        // repeat after 50 elements, so only the lists of 100 and 1001 have ties.
        input.emplace_back(String::IntToStr(i), (i * 7919) % spread);
        Add(list, input.back());
      }
      int expectedCalls = 0;
      const std::vector<Pair> expected = ModelSort(input, expectedCalls);
      calls = 0;
      list.Sort(&CountingBySecondary);
      EXPECT_EQ(expectedCalls, calls) << n;
      ASSERT_TRUE(IsSound(list)) << n;
      std::size_t at = 0;
      for (LLLink<Pair>* p = list.head; p != nullptr; p = p->next, ++at) {
        // Stops before reading past the end of expected if the list came out too long; the check
        // after the loop catches one too short.
        ASSERT_LT(at, expected.size());
        ASSERT_EQ(Text(expected[at].primary), Text(p->data.primary)) << n << " at " << at;
      }
      EXPECT_EQ(expected.size(), at);
    }
  }
}

TEST_F(SortTest, RelinksTheSameNodesAndKeepsTheListSound) {
  for (int n : {2, 3, 7, 64, 1000}) {
    std::vector<LLLink<Pair>*> nodes;
    LinkedList<Pair> list;
    for (int i = 0; i < n; ++i) nodes.push_back(Add(list, Pair(String::IntToStr(i), (i * 7919) % 13)));
    list.Sort(&Pair::SortBySecondary);
    ASSERT_TRUE(IsSound(list)) << n;
    EXPECT_EQ(n, list.count);
    std::set<LLLink<Pair>*> before(nodes.begin(), nodes.end()), after;
    for (LLLink<Pair>* p = list.head; p; p = p->next) {
      after.insert(p);
      if (p->next) {
        EXPECT_GE(p->data.secondary, p->next->data.secondary);
      }
    }
    // Equal sets of addresses show that no node was lost or replaced by a new one, so pointers to
    // nodes held elsewhere stay valid across a sort.
    EXPECT_EQ(before, after) << n;
  }
}

}  // namespace
