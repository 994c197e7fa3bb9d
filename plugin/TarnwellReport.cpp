#include "host/DataGraph.h"
#include "host/Html.h"
#include "plugin/Tarnwell.h"

namespace {

typedef DataPair<String, int> Pair;

void AddText(LinkedList<String>& list, const String& text) {
  list.AddToTail(new LLLink<String>(text));
}

}  // namespace

String ErrorRowText(const String& key) {
  String url;
  url.cpy(key);
  String code;
  code.cpy(url);
  const int pos = code.strchr('\t', 0);
  String row;
  if (pos < 0) {
    AppendEscapedHtml(row, key);
    return row;
  }
  code.Left(pos);
  url.Right(key.length() - pos - 1);
  AppendEscapedHtml(row, code);
  row.cat(String(" -  <a href='"), -1);
  // A target with a scheme other than http or https (javascript:, data:)
  // is made a relative path, so that following the link runs nothing.
  if (HasUnsafeScheme(url)) row.cat(String("./"), -1);
  AppendEscapedHtml(row, url);
  row.cat(String("'>"), -1);
  AppendEscapedHtml(row, url);
  row.cat(String("</a>"), -1);
  return row;
}

void Tarnwell::OutputHTML(std::ostream& os, ParamTable& params) {
  DataGraph graph;
  graph.LoadParams(params);
  LinkedList<Pair> working;
  LinkedList<String> labelList;
  LinkedList<String> errorColumn;
  LinkedList<String> hitsColumn;

  for (TableIterator<String, int> it(errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
    working.AddToTail(new LLLink<Pair>(it.Current()));
  }
  working.Sort(&Pair::SortBySecondary);
  for (LLLink<Pair>* node = working.head; node != nullptr; node = node->next) {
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
