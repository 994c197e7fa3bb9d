#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/DataGraph.h"
#include "host/Html.h"
#include "plugin/Tarnwell.h"

namespace {

typedef DataPair<String, int> Pair;

// How many pairs ahead of a walk their texts are fetched.
const int kLookAhead = 8;

void AddText(LinkedList<String>& list, const String& text) { list.AddToTail(new LLLink<String>(text)); }

std::string StdText(const String& s) { return std::string(s.chars(), static_cast<std::size_t>(s.length())); }

// The tally's pairs in the table's order: every pair copied into
// `working` (the keys share their texts), most hits first, pairs of equal
// hits in the reverse of the tally's order.
void SortedPairs(Table<String, int>& errorCounts, LinkedList<Pair>& working) {
  // Each copy touches a key's text, and the texts lie all over the heap; a
  // second cursor a few pairs ahead fetches them early, so that the misses
  // overlap instead of coming one after the other.
  TableLookAhead<String, int> ahead(errorCounts.hashTable, kLookAhead);
  for (TableIterator<String, int> it(errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
    ahead.Step();
    working.AddToTail(new LLLink<Pair>(it.Current()));
  }
  working.Sort(&Pair::SortBySecondary);
}

// A pair of the tally with its place in the tally's walk, which decides
// among equal hits.
struct Ranked {
  int hits;
  std::size_t walked;
  const Pair* pair;
};

// The table's order as a strict total order, the one the merge sort of
// SortedPairs leaves: most hits first, of equal hits the later in the walk
// first. Being total, any selection or sort by it gives that order.
bool RanksBefore(const Ranked& a, const Ranked& b) { return a.hits != b.hits ? a.hits > b.hits : a.walked > b.walked; }

// The first `most` pairs of the table's order, in it, without sorting
// the rest: the page asks for its "Top" rows of a tally that may be far
// longer (docs/performance.md).
std::vector<Ranked> FirstPairs(Table<String, int>& errorCounts, std::size_t most) {
  std::vector<Ranked> ranked;
  ranked.reserve(static_cast<std::size_t>(std::max(0, errorCounts.hashTable.entryCount)));
  std::size_t walked = 0;
  for (TableIterator<String, int> it(errorCounts.hashTable); !it.AtEnd(); it.Advance(), ++walked) {
    ranked.push_back(Ranked{it.Current().secondary, walked, &it.Current()});
  }
  if (most < ranked.size()) {
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(most), ranked.end(), RanksBefore);
    ranked.resize(most);
  } else {
    std::sort(ranked.begin(), ranked.end(), RanksBefore);
  }
  return ranked;
}

}  // namespace

bool SplitErrorKey(const String& key, String& code, String& url) {
  String u;
  u.cpy(key);
  String c;
  c.cpy(u);
  const int pos = c.strchr('\t', 0);
  if (pos < 0) return false;
  c.Left(pos);
  u.Right(key.length() - pos - 1);
  code.cpy(c);
  url.cpy(u);
  return true;
}

String ErrorRowText(const String& key) {
  String code, url;
  if (!SplitErrorKey(key, code, url)) return EscapeHtml(key);
  // A target with a scheme other than http or https (javascript:, data:),
  // or one that a browser reads as another host (//host/x), is made a
  // relative path, so that following the link runs nothing and stays on
  // the site.
  const bool unsafe = HasUnsafeScheme(url) || LeadsToAnotherHost(url);
  static const char kOpen[] = " -  <a href='";
  static const char kRelative[] = "./";
  static const char kMiddle[] = "'>";
  static const char kClose[] = "</a>";
  // The row gets its block once: the URL appears twice, escaped.
  const long long total = static_cast<long long>(EscapedHtmlLength(code)) + (sizeof kOpen - 1) +
                          (unsafe ? sizeof kRelative - 1 : 0) + 2LL * EscapedHtmlLength(url) + (sizeof kMiddle - 1) +
                          (sizeof kClose - 1);
  String row;
  if (total <= INT_MAX) row.reserve(static_cast<int>(total));
  AppendEscapedHtml(row, code);
  row.append(kOpen, sizeof kOpen - 1);
  if (unsafe) row.append(kRelative, sizeof kRelative - 1);
  AppendEscapedHtml(row, url);
  row.append(kMiddle, sizeof kMiddle - 1);
  AppendEscapedHtml(row, url);
  row.append(kClose, sizeof kClose - 1);
  return row;
}

void Tarnwell::OutputHTML(std::ostream& os, ParamTable& params) {
  DataGraph graph;
  graph.LoadParams(params);
  LinkedList<Pair> working;
  LinkedList<String> labelList;
  LinkedList<String> errorColumn;
  LinkedList<String> hitsColumn;

  SortedPairs(errorCounts, working);
  // Each row touches its key's text: fetched a few pairs ahead too.
  LLLink<Pair>* next = working.head;
  for (int i = 0; i < kLookAhead && next != nullptr; ++i) next = next->next;
  for (LLLink<Pair>* node = working.head; node != nullptr; node = node->next) {
    if (next != nullptr) {
      next->data.primary.Prefetch();
      next = next->next;
    }
    node->data.primary.cpy(ErrorRowText(node->data.primary));
  }

  graph.graphKind = 1;
  delete graph.labels;
  graph.labels = &labelList;
  graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&errorColumn));
  graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&hitsColumn));
  AddText(labelList, String("#"));
  AddText(errorColumn, String("Error Code - Web Page URL:"));
  AddText(hitsColumn, String("Hits:"));
  for (LLLink<Pair>* node = working.head; node != nullptr; node = node->next) {
    AddText(errorColumn, node->data.primary);
    AddText(hitsColumn, String::IntToStr(node->data.secondary));
  }
  graph.WriteHTML(os);
  // The lists are destroyed before the graph, in the reverse of their
  // construction; the graph's destruction touches neither them nor labels.
}

void Tarnwell::ListRows(std::vector<ReportRow>& rows, std::size_t most) {
  for (const Ranked& ranked : FirstPairs(errorCounts, most)) {
    const Pair& pair = *ranked.pair;
    ReportRow row;
    String code, url;
    if (SplitErrorKey(pair.primary, code, url)) {
      row.status = StdText(code);
      row.url = StdText(url);
    } else {
      row.url = StdText(pair.primary);  // a damaged state's key: shown whole, as the cell shows it
    }
    row.hits = static_cast<std::uint64_t>(pair.secondary);
    rows.push_back(std::move(row));
  }
}
