#include "host/DataGraph.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/Html.h"

namespace {

// The value of a setting, or null when it is absent or has no value.
VTExp* Setting(ParamTable& params, const char* key) {
  VTExp** found = params.Find(CSString(key));
  return found ? *found : nullptr;
}

std::ostream& WriteEscaped(std::ostream& os, const String& text) { return EscapeHtml(text).print(os); }

// A cell's number when the text is one: optional blanks, digits, nothing
// else. Bars and the closing line need it; other texts count as none.
bool ParseCount(const String& text, std::int64_t& value) {
  const char* p = text.chars();
  int i = 0;
  const int n = text.length();
  while (i < n && p[i] == ' ') ++i;
  if (i == n) return false;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9' || v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (p[i] - '0');
  }
  value = v;
  return true;
}

// The texts of one list, for indexed access.
std::vector<const String*> Texts(const LinkedList<String>* list) {
  std::vector<const String*> texts;
  if (list == nullptr) return texts;
  texts.reserve(static_cast<std::size_t>(list->count));
  for (const LLLink<String>* node = list->head; node != nullptr; node = node->next) {
    texts.push_back(&node->data);
  }
  return texts;
}

// How many rows ahead of the one being written the cells' texts are
// fetched: they lie all over the heap, so each would be a miss in turn.
const std::size_t kLookAhead = 8;

// How much of the table is put together before it goes to the stream.
const std::size_t kFlushBytes = 64 * 1024;

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

void AppendText(std::string& out, const String& text) {
  out.append(text.chars(), static_cast<std::size_t>(text.length()));
}

}  // namespace

DataGraph::DataGraph() : graphKind(0), labels(nullptr), topRows(-1) {}

void DataGraph::LoadParams(ParamTable& params) {
  if (VTExp* v = Setting(params, "Caption")) caption = v->ToString();
  if (VTExp* v = Setting(params, "Id")) tableId = v->ToString();
  if (VTExp* v = Setting(params, "Class")) tableClass = v->ToString();
  if (VTExp* v = Setting(params, "Note")) footnote = v->ToString();
  if (VTExp* v = Setting(params, "Empty")) emptyText = v->ToString();
  if (VTExp* v = Setting(params, "Top")) {
    std::int64_t top = 0;
    if (ParseCount(v->ToString(), top) && top <= INT32_MAX) topRows = static_cast<int>(top);
  }
  if (VTExp* v = Setting(params, "Labels")) {
    labels = new LinkedList<String>();
    labels->AddToTail(new LLLink<String>(v->ToString()));
  }
}

void DataGraph::WriteHTML(std::ostream& os) {
  std::vector<std::vector<const String*>> cells;
  std::size_t rows = 0;
  for (const LLLink<LinkedList<String>*>* node = columns.head; node != nullptr; node = node->next) {
    cells.push_back(Texts(node->data));
    if (!cells.back().empty() && cells.back().size() - 1 > rows) rows = cells.back().size() - 1;
  }
  const std::vector<const String*> labelTexts = Texts(labels);
  const bool bars = graphKind == 1 && !cells.empty();
  const std::size_t shown =
      topRows >= 0 && static_cast<std::size_t>(topRows) < rows ? static_cast<std::size_t>(topRows) : rows;

  // Bars are scaled to the largest value of the last column.
  std::int64_t largest = 0;
  std::vector<std::int64_t> values(rows, -1);
  if (!cells.empty()) {
    const std::vector<const String*>& last = cells.back();
    for (std::size_t r = 0; r < rows && r + 1 < last.size(); ++r) {
      if (r + 1 + kLookAhead < last.size()) last[r + 1 + kLookAhead]->Prefetch();
      std::int64_t v = 0;
      if (ParseCount(*last[r + 1], v)) values[r] = v;
      if (values[r] > largest) largest = values[r];
    }
  }

  os << "<table class=\"tw-table";
  if (!tableClass.empty()) WriteEscaped(os << ' ', tableClass);
  os << '"';
  if (!tableId.empty()) WriteEscaped(os << " id=\"", tableId) << '"';
  os << ">\n";
  if (!caption.empty()) WriteEscaped(os << "<caption>", caption) << "</caption>\n";

  os << "<thead><tr><th class=\"tw-num\" scope=\"col\">";
  if (!labelTexts.empty()) labelTexts.front()->print(os);
  os << "</th>";
  for (const auto& column : cells) {
    os << "<th scope=\"col\">";
    if (!column.empty()) column.front()->print(os);
    os << "</th>";
  }
  os << "</tr></thead>\n<tbody>\n";

  // Rows are put together in memory and handed to the stream in large
  // pieces: a stream insertion per piece of a row cost more than the rest
  // of the table.
  std::string out;
  out.reserve(kFlushBytes + 4096);
  for (std::size_t r = 0; r < shown; ++r) {
    for (const auto& column : cells) {
      if (r + 1 + kLookAhead < column.size()) column[r + 1 + kLookAhead]->Prefetch();
    }
    out += "<tr><td class=\"tw-num\">";
    AppendNumber(out, r + 1);
    out += "</td>";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const bool lastColumn = c + 1 == cells.size();
      out += lastColumn && bars ? "<td class=\"tw-num tw-hits\">" : "<td>";
      if (lastColumn && bars && values[r] >= 0 && largest > 0) {
        // Tenths of a percent, rounded, in whole numbers: formatting a
        // double for every row costs more than all the rest of the row.
        const std::int64_t tenths =
            largest <= INT64_MAX / 1000
                ? (values[r] * 1000 + largest / 2) / largest
                : static_cast<std::int64_t>(1000.0L * static_cast<long double>(values[r]) / largest + 0.5L);
        out += "<span class=\"tw-track\"><span class=\"tw-bar\" style=\"width:";
        AppendNumber(out, static_cast<std::uint64_t>(tenths / 10));
        out += '.';
        out += static_cast<char>('0' + tenths % 10);
        out += "%\"></span></span><span class=\"tw-value\">";
        if (r + 1 < cells[c].size()) AppendText(out, *cells[c][r + 1]);
        out += "</span>";
      } else if (r + 1 < cells[c].size()) {
        AppendText(out, *cells[c][r + 1]);
      }
      out += "</td>";
    }
    out += "</tr>\n";
    if (out.size() >= kFlushBytes) {
      os.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  }
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (rows == 0 && !emptyText.empty()) {
    os << "<tr><td class=\"tw-empty\" colspan=\"" << (cells.size() + 1) << "\">";
    WriteEscaped(os, emptyText) << "</td></tr>\n";
  }
  os << "</tbody>\n";

  if (shown < rows || !footnote.empty()) {
    os << "<tfoot>";
    if (shown < rows) {
      std::int64_t hidden = 0;
      bool counted = true;
      for (std::size_t r = shown; r < rows; ++r) {
        if (values[r] < 0) counted = false;
        else hidden += values[r];
      }
      os << "<tr><td class=\"tw-more\" colspan=\"" << (cells.size() + 1) << "\">" << (rows - shown)
         << (rows - shown == 1 ? " more row" : " more rows");
      if (counted) os << " with " << hidden << (hidden == 1 ? " hit" : " hits");
      os << " not shown</td></tr>";
    }
    if (!footnote.empty()) {
      os << "<tr><td class=\"tw-note\" colspan=\"" << (cells.size() + 1) << "\">";
      WriteEscaped(os, footnote) << "</td></tr>";
    }
    os << "</tfoot>\n";
  }
  os << "</table>\n";
}
