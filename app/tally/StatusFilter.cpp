/*
 * Turns a --status list into a set of statuses and filters records by it. Items splits and checks
 * the list for both the constructor and WhyItCannotMatch, so the two accept the same spellings.
 * The constructor folds the items into one bitset, which Canonical writes out again as the
 * filter's parameter text. StatusFilter then tests each record against the set and, if there is a
 * pattern, against the glob.
 */
#include "app/tally/StatusFilter.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "host/AccessFormatPlugin.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

int Three(const std::string& text) {
  // Exactly three digits keep the value within 0 to 999, the indexes of the bitset.
  if (text.size() != 3 || !Digit(text[0]) || !Digit(text[1]) || !Digit(text[2])) return -1;
  return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

// The statuses of one item ("404", "4xx", "500-599"), as a range.
bool Range(const std::string& item, int& low, int& high) {
  // The 0x20 bit turns "X" into "x", so "4XX" reads as 400 to 499 too.
  if (item.size() == 3 && Digit(item[0]) && (item[1] | 0x20) == 'x' && (item[2] | 0x20) == 'x') {
    low = (item[0] - '0') * 100;
    high = low + 99;
    return true;
  }
  // Without a dash the whole item is one status. "500-" and "-599" fail because one side is empty,
  // and "599-500" because it runs backwards.
  const std::size_t dash = item.find('-');
  low = Three(item.substr(0, dash));
  high = dash == std::string::npos ? low : Three(item.substr(dash + 1));
  return low >= 0 && high >= low;
}

// The deleter for StatusFilter's glob_, which is released through DeleteRef and not by delete.
void DeleteGlob(GlobFilter* glob) {
  if (glob != nullptr) glob->DeleteRef();
}

// One item of a list, as it reads: its text without the "!", whether it
// leaves out, and its statuses.
struct Item {
  std::string text;
  bool leaveOut;
  int low, high;
};

// The items of `list`, in its order. Throws std::invalid_argument for a
// list it cannot read.
std::vector<Item> Items(const std::string& list) {
  std::vector<Item> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    Item item{list.substr(start, comma == std::string::npos ? std::string::npos : comma - start), false, 0, 0};
    item.leaveOut = !item.text.empty() && item.text[0] == '!';
    // Only one "!" is taken off, so "!!304" is refused. So are an empty item, as after the comma
    // of "404,", and spaces around an item.
    if (item.leaveOut) item.text.erase(0, 1);
    if (!Range(item.text, item.low, item.high)) {
      throw std::invalid_argument(
          "--status wants statuses such as 404, 4xx, 500-599 or !304, separated by commas, not '" + list + "'");
    }
    items.push_back(item);
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

}  // namespace

StatusSelection::StatusSelection(const std::string& list) {
  std::bitset<1000> added, removed;
  bool adds = false;
  for (const Item& item : Items(list)) {
    for (int s = item.low; s <= item.high; ++s) (item.leaveOut ? removed : added).set(static_cast<std::size_t>(s));
    adds = adds || !item.leaveOut;
  }
  // Removal wins wherever it stands in the list: "!404,4xx" and "4xx,!404" both give 400-403 and
  // 405-499. With "!304" alone, nothing is added and the set starts full.
  set_ = (adds ? added : ~std::bitset<1000>()) & ~removed;
  if (set_.none()) throw std::invalid_argument("--status '" + list + "' selects no status");
}

std::string StatusSelection::WhyItCannotMatch(const std::string& list) {
  for (const Item& item : Items(list)) {
    if (item.leaveOut) continue;  // leaving out what is never counted is harmless
    // The whole item must lie below the first counted status: "200" is reported, "200-299" is not.
    if (item.high < kFirstCounted) return item.text + " is never counted: the count starts above 200";
    if (item.low > kLastHttp) return item.text + " is no HTTP status: statuses run from 100 to 599";
  }
  // Items that pass one by one can still leave nothing together: "200-201,!201" selects just 200,
  // which ends in the last message. For "404,!404" the constructor throws.
  const StatusSelection selection(list);
  for (int s = kFirstCounted; s <= kLastHttp; ++s) {
    if (selection.Has(s)) return std::string();
  }
  return "no status it selects is counted: the count is of statuses from 201 to 599";
}

std::string StatusSelection::Canonical() const {
  std::string text;
  for (int s = 0; s < 1000;) {
    if (!set_[static_cast<std::size_t>(s)]) {
      ++s;
      continue;
    }
    // Runs to the last status of an unbroken stretch, so "4xx,5xx" becomes "400-599" and "!304"
    // becomes "000-303,305-999".
    int end = s;
    while (end + 1 < 1000 && set_[static_cast<std::size_t>(end + 1)]) ++end;
    if (!text.empty()) text += ",";
    char item[16];
    // For a single status the format has one field and `end` is ignored. Three digits with leading
    // zeros are what Three reads back.
    std::snprintf(item, sizeof item, end == s ? "%03d" : "%03d-%03d", s, end);
    text += item;
    s = end + 1;
  }
  return text;
}

std::string StatusFilter::Text(const StatusSelection& selection, const std::string& pattern) {
  return "[status " + selection.Canonical() + "]" + (pattern.empty() ? "" : " " + pattern);
}

StatusFilter::StatusFilter(const StatusSelection& selection, const std::string& pattern)
    : Filter([&] {
        // The base is built before the members, so the text comes from the parameters and not from
        // selection_.
        const std::string text = Text(selection, pattern);
        return String(text.data(), static_cast<int>(text.size()));
      }()),
      selection_(selection),
      glob_(pattern.empty() ? nullptr : new GlobFilter(pattern), &DeleteGlob) {}

bool StatusFilter::Accepts(AccessFormatPlugin& record) const {
  // The glob is asked only about records whose status is selected; without a pattern any URL
  // passes.
  return selection_.Has(record.GetStatusCode()) && (glob_ == nullptr || glob_->Accepts(record));
}
