#include "host/DataGraph.h"

#include <charconv>
#include <cstdint>
#include <cstring>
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

// A walk down one column, a row at a time, with a second node some rows
// ahead whose text is fetched early: the cells' texts lie all over the
// heap, so each would be a miss in turn. The lists are walked where they
// are; nothing per row is copied out of them.
class ColumnWalk {
 public:
  ColumnWalk(const LinkedList<String>* list, std::size_t lookAhead)
      : at_(list != nullptr && list->head != nullptr ? list->head->next : nullptr), ahead_(at_) {
    for (std::size_t i = 0; i < lookAhead && ahead_ != nullptr; ++i) ahead_ = ahead_->next;
  }
  // The text of this row, or null where the column has no more rows.
  const String* cell() const { return at_ != nullptr ? &at_->data : nullptr; }
  void Next() {
    if (ahead_ != nullptr) {
      ahead_->data.Prefetch();
      ahead_ = ahead_->next;
    }
    if (at_ != nullptr) at_ = at_->next;
  }

 private:
  const LLLink<String>* at_;
  const LLLink<String>* ahead_;
};

// The heading of a list: its first text, or null.
const String* Heading(const LinkedList<String>* list) {
  return list != nullptr && list->head != nullptr ? &list->head->data : nullptr;
}

// How many rows ahead of the one being written the cells' texts are
// fetched: they lie all over the heap, so each would be a miss in turn.
const std::size_t kLookAhead = 8;

// How much of the table is put together before it goes to the stream.
const std::size_t kFlushBytes = 64 * 1024;

// The rows of the table, put together in memory and handed to the stream
// in large pieces: a stream insertion per piece of a row, or a string's
// append with its checks, cost more than the rest of the table. A row asks
// for its room first (Room), then its pieces go in with no more checks.
class RowBuffer {
 public:
  explicit RowBuffer(std::ostream& os) : os_(os), bytes_(kFlushBytes) {}
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;

  // Makes room for `n` more bytes, handing what is held to the stream when
  // it would not fit.
  void Room(std::size_t n) {
    if (n <= bytes_.size() - size_) return;
    Flush();
    if (n > bytes_.size()) bytes_.resize(n);
  }
  template <std::size_t N>
  void Put(const char (&literal)[N]) {
    Put(literal, N - 1);
  }
  void Put(const char* chars, std::size_t n) {
    std::memcpy(bytes_.data() + size_, chars, n);
    size_ += n;
  }
  void Put(char c) { bytes_[size_++] = c; }
  void Put(const String& text) { Put(text.chars(), static_cast<std::size_t>(text.length())); }
  void PutNumber(std::uint64_t value) {
    char* at = bytes_.data() + size_;
    size_ = static_cast<std::size_t>(std::to_chars(at, at + kNumberRoom, value).ptr - bytes_.data());
  }
  void Flush() {
    os_.write(bytes_.data(), static_cast<std::streamsize>(size_));
    size_ = 0;
  }

  // The most that PutNumber writes.
  static const std::size_t kNumberRoom = 20;

 private:
  std::ostream& os_;
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

// What a row's markup takes beside its cells' texts: the row's own tags
// and number, and for each cell its tags and, in the last, a bar.
const std::size_t kRowMarkup = 96;
const std::size_t kCellMarkup = 256;

// The bar of a value against the largest, its width in tenths of a
// percent, rounded, in whole numbers: formatting a double for every row
// costs more than all the rest of the row.
void PutBar(RowBuffer& out, std::int64_t value, std::int64_t largest) {
  const std::int64_t tenths =
      largest <= INT64_MAX / 1000
          ? (value * 1000 + largest / 2) / largest
          : static_cast<std::int64_t>(1000.0L * static_cast<long double>(value) / largest + 0.5L);
  out.Put("<span class=\"tw-track\"><span class=\"tw-bar\" style=\"width:");
  out.PutNumber(static_cast<std::uint64_t>(tenths / 10));
  out.Put('.');
  out.Put(static_cast<char>('0' + tenths % 10));
  out.Put("%\"></span></span>");
}

// The class of the status a row's first cell starts with ('2' to '5'),
// or 0 when it starts with none.
char StatusClass(const String* cell) {
  if (cell == nullptr || cell->length() < 4) return 0;
  const char* c = cell->chars();
  const bool digits = c[0] >= '2' && c[0] <= '5' && c[1] >= '0' && c[1] <= '9' && c[2] >= '0' && c[2] <= '9';
  return digits && c[3] == ' ' ? c[0] : 0;
}

}  // namespace

thread_local DataGraph::Capture* DataGraph::capture = nullptr;

DataGraph::DataGraph() : graphKind(0), labels(nullptr), topRows(-1) {}

void DataGraph::CaptureRows(std::size_t rows) {
  std::vector<ColumnWalk> walks;
  for (const LLLink<LinkedList<String>*>* node = columns.head; node != nullptr; node = node->next) {
    walks.emplace_back(node->data, kLookAhead);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    for (ColumnWalk& walk : walks) {
      const String* cell = walk.cell();
      cells.emplace_back(cell != nullptr ? std::string(cell->chars(), static_cast<std::size_t>(cell->length())) : "");
      walk.Next();
    }
    capture->rows.push_back(std::move(cells));
  }
}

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
  std::size_t rows = 0;
  std::size_t columnCount = 0;
  const LinkedList<String>* lastColumn = nullptr;
  for (const LLLink<LinkedList<String>*>* node = columns.head; node != nullptr; node = node->next) {
    ++columnCount;
    lastColumn = node->data;
    const std::size_t count = lastColumn != nullptr ? static_cast<std::size_t>(lastColumn->count) : 0;
    if (count > 0 && count - 1 > rows) rows = count - 1;
  }
  if (capture != nullptr) {
    CaptureRows(rows);
    return;
  }
  const bool bars = graphKind == 1 && columnCount > 0;
  const std::size_t shown =
      topRows >= 0 && static_cast<std::size_t>(topRows) < rows ? static_cast<std::size_t>(topRows) : rows;

  // One walk down the last column before the rows are written: bars are
  // scaled to its largest value, and the rows left out are summed up.
  std::int64_t largest = 0;
  std::int64_t hidden = 0;
  bool hiddenCounted = true;
  {
    ColumnWalk walk(lastColumn, kLookAhead);
    for (std::size_t r = 0; r < rows; ++r, walk.Next()) {
      std::int64_t v = 0;
      const bool counted = walk.cell() != nullptr && ParseCount(*walk.cell(), v);
      if (counted && v > largest) largest = v;
      if (r >= shown) {
        if (counted)
          hidden += v;
        else
          hiddenCounted = false;
      }
    }
  }

  os << "<table class=\"tw-table";
  if (!tableClass.empty()) WriteEscaped(os << ' ', tableClass);
  os << '"';
  if (!tableId.empty()) WriteEscaped(os << " id=\"", tableId) << '"';
  os << ">\n";
  if (!caption.empty()) WriteEscaped(os << "<caption>", caption) << "</caption>\n";

  os << "<thead><tr><th class=\"tw-num\" scope=\"col\">";
  if (const String* label = Heading(labels)) label->print(os);
  os << "</th>";
  std::vector<ColumnWalk> walks;
  walks.reserve(columnCount);
  for (const LLLink<LinkedList<String>*>* node = columns.head; node != nullptr; node = node->next) {
    os << "<th scope=\"col\">";
    if (const String* heading = Heading(node->data)) heading->print(os);
    os << "</th>";
    walks.emplace_back(node->data, kLookAhead);
  }
  os << "</tr></thead>\n<tbody>\n";

  RowBuffer out(os);
  for (std::size_t r = 0; r < shown; ++r) {
    std::size_t room = kRowMarkup;
    for (const ColumnWalk& walk : walks) {
      room += kCellMarkup + (walk.cell() != nullptr ? static_cast<std::size_t>(walk.cell()->length()) : 0);
    }
    out.Room(room);
    // A row of a status has its class: the page's style gives it a
    // colour and a label ("4xx"), for a reader who cannot tell colours
    // apart, without a word more in the cells a program reads.
    const char cls = walks.empty() ? 0 : StatusClass(walks.front().cell());
    if (cls != 0) {
      out.Put("<tr class=\"tw-c");
      out.Put(cls);
      out.Put("\"><td class=\"tw-num\">");
    } else {
      out.Put("<tr><td class=\"tw-num\">");
    }
    out.PutNumber(r + 1);
    out.Put("</td>");
    for (std::size_t c = 0; c < walks.size(); ++c) {
      const String* cell = walks[c].cell();
      std::int64_t value = 0;
      if (c + 1 == walks.size() && bars) {
        out.Put("<td class=\"tw-num tw-hits\">");
        if (cell != nullptr && ParseCount(*cell, value) && largest > 0) {
          PutBar(out, value, largest);
          out.Put("<span class=\"tw-value\">");
          out.Put(*cell);
          out.Put("</span>");
        } else if (cell != nullptr) {
          out.Put(*cell);
        }
      } else {
        out.Put("<td>");
        if (cell != nullptr) out.Put(*cell);
      }
      out.Put("</td>");
      walks[c].Next();
    }
    out.Put("</tr>\n");
  }
  out.Flush();
  if (rows == 0 && !emptyText.empty()) {
    os << "<tr><td class=\"tw-empty\" colspan=\"" << (columnCount + 1) << "\">";
    WriteEscaped(os, emptyText) << "</td></tr>\n";
  }
  os << "</tbody>\n";

  if (shown < rows || !footnote.empty()) {
    os << "<tfoot>";
    if (shown < rows) {
      os << "<tr><td class=\"tw-more\" colspan=\"" << (columnCount + 1) << "\">" << (rows - shown)
         << (rows - shown == 1 ? " more row" : " more rows");
      if (hiddenCounted) os << " with " << hidden << (hidden == 1 ? " hit" : " hits");
      os << " not shown</td></tr>";
    }
    if (!footnote.empty()) {
      os << "<tr><td class=\"tw-note\" colspan=\"" << (columnCount + 1) << "\">";
      WriteEscaped(os, footnote) << "</td></tr>";
    }
    os << "</tfoot>\n";
  }
  os << "</table>\n";
}
