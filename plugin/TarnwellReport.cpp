#include <climits>

#include "host/DataGraph.h"
#include "host/Html.h"
#include "plugin/Tarnwell.h"

namespace {

typedef DataPair<String, int> Pair;

// How many pairs ahead of a walk their texts are fetched.
const int kLookAhead = 8;

void AddText(LinkedList<String>& list, const String& text) { list.AddToTail(new LLLink<String>(text)); }

}  // namespace

String ErrorRowText(const String& key) {
  String url;
  url.cpy(key);
  String code;
  code.cpy(url);
  const int pos = code.strchr('\t', 0);
  if (pos < 0) return EscapeHtml(key);
  code.Left(pos);
  url.Right(key.length() - pos - 1);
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

  // Each copy and each row touches a key's text, and the texts lie all over
  // the heap; a second cursor a few pairs ahead fetches them early, so that
  // the misses overlap instead of coming one after the other.
  TableLookAhead<String, int> ahead(errorCounts.hashTable, kLookAhead);
  for (TableIterator<String, int> it(errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
    ahead.Step();
    working.AddToTail(new LLLink<Pair>(it.Current()));
  }
  working.Sort(&Pair::SortBySecondary);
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
