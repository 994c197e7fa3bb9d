#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/LinkedList.h"
#include "host/DataGraph.h"
#include "host/Html.h"
#include "plugin/referrers/ReferrerKey.h"
#include "plugin/referrers/Referrers.h"

// The table's rows: the broken URLs, most hits first, and their
// referrers, in one array in the groups' order, most hits first within
// each. One flat array rather than a list per URL: a log's many URLs with
// a referrer or two would each have one (docs/performance.md, "The
// referrers' report").
struct ReferrerRows {
  // One counted key's referrer: views of the key's text in the tally,
  // which stays as it is while the rows are kept.
  struct Entry {
    std::string_view referrer;
    std::uint32_t group;  // its broken URL's, in groups
    int hits;
    char kind;
  };
  // A broken URL, with its referrers (entries first to first + count).
  struct Group {
    std::string_view status, url;
    long long hits = 0;
    std::uint32_t first = 0, count = 0;
  };
  std::vector<Group> groups;
  std::vector<Entry> entries;
};

namespace {

using Entry = ReferrerRows::Entry;
using Group = ReferrerRows::Group;
using Rows = ReferrerRows;

String Text(std::string_view s) { return String(s.data(), static_cast<int>(s.size())); }

// A link to `target`, shown escaped, made a relative path where it would
// run something or lead to another host, as the error table's links are.
// `extra` bytes more are kept free after it, for what its caller adds.
String Link(std::string_view target, int extra = 0) {
  const String t = Text(target);
  const bool relative = HasUnsafeScheme(t) || LeadsToAnotherHost(t);
  // The cell gets its block once: the target appears twice, escaped.
  const long long room = 9LL + (relative ? 2 : 0) + 2LL * EscapedHtmlLength(t) + 2 + 4 + extra;
  String out;
  if (room <= INT_MAX) out.reserve(static_cast<int>(room));
  out.append("<a href='", 9);
  if (relative) out.append("./", 2);
  AppendEscapedHtml(out, t);
  out.append("'>", 2);
  AppendEscapedHtml(out, t);
  out.append("</a>", 4);
  return out;
}

const char kOwnLink[] = " (this site&#39;s own link)";

// A row that goes on with the URL of the row before it names it again,
// muted and without a link, so that a reader far down a long list of
// referrers still sees which URL they lead to.
void ContinuedUrl(String& cell, const Group& g) {
  static const char kOpen[] = "<span class='tw-continued'>", kClose[] = "</span>";
  cell.append(kOpen, sizeof kOpen - 1);
  AppendEscapedHtml(cell, Text(g.status));
  cell.append(" -  ", 4);
  AppendEscapedHtml(cell, Text(g.url));
  cell.append(kClose, sizeof kClose - 1);
}

// The status and URL of a key, as one text (its start): a group's name.
std::string_view NameOf(const Group& g) {
  return std::string_view(g.status.data(), static_cast<std::size_t>(g.url.data() + g.url.size() - g.status.data()));
}

// The groups by their names, in open addressing: a slot holds a group's
// number plus one, 0 for none.
class GroupIndex {
 public:
  explicit GroupIndex(std::size_t most) {
    std::size_t n = 16;
    while (n < 2 * most) n *= 2;
    slots_.assign(n, 0);
  }
  // The number of the group named `name`, made at the end of `groups`
  // when there is none.
  std::uint32_t Find(std::string_view name, const referrer_key::Parts& parts, std::vector<Group>& groups) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        groups.emplace_back();
        groups.back().status = parts.status;
        groups.back().url = parts.url;
        slots_[at] = static_cast<std::uint32_t>(groups.size());
        return slots_[at] - 1;
      }
      if (NameOf(groups[slots_[at] - 1]) == name) return slots_[at] - 1;
    }
  }

 private:
  std::vector<std::uint32_t> slots_;
};

// Every key taken apart into its group and its entry, in one pass.
Rows Gather(const ReferrerTally& counts) {
  Rows rows;
  rows.entries.reserve(counts.size());
  GroupIndex index(counts.size());
  counts.ForEach([&rows, &index](std::string_view key, int hits) {
    referrer_key::Parts parts;
    if (!referrer_key::Parse(key, parts)) return;
    const std::uint32_t g = index.Find(parts.group, parts, rows.groups);
    rows.groups[g].hits += hits;
    rows.entries.push_back({parts.referrer, g, hits, parts.kind});
  });
  return rows;
}

Rows Groups(const ReferrerTally& counts) {
  // Grouped by a hash of their status and URL, in one pass: a sort of
  // every key by its text cost as much as the rest of the report
  // (docs/performance.md, "The referrers' report").
  Rows rows = Gather(counts);
  // Most hits first; among equals, by status, then URL.
  std::vector<std::uint32_t> order(rows.groups.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<Group>& groups = rows.groups;
  std::sort(order.begin(), order.end(), [&groups](std::uint32_t a, std::uint32_t b) {
    const Group &x = groups[a], &y = groups[b];
    if (x.hits != y.hits) return x.hits > y.hits;
    return x.status != y.status ? x.status < y.status : x.url < y.url;
  });
  std::vector<std::uint32_t> place(order.size());
  std::vector<Group> sorted(order.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    place[order[i]] = i;
    sorted[i] = groups[order[i]];
  }
  rows.groups.swap(sorted);
  for (Entry& e : rows.entries) e.group = place[e.group];
  // In the groups' order; within each, the site's own broken links
  // first, then the others, then no referrer, most hits first within each.
  const auto rank = [](char kind) { return kind == Referrers::kSameSite ? 0 : kind == Referrers::kElsewhere ? 1 : 2; };
  std::sort(rows.entries.begin(), rows.entries.end(), [&rank](const Entry& x, const Entry& y) {
    if (x.group != y.group) return x.group < y.group;
    if (rank(x.kind) != rank(y.kind)) return rank(x.kind) < rank(y.kind);
    return x.hits != y.hits ? x.hits > y.hits : x.referrer < y.referrer;
  });
  for (std::uint32_t i = 0; i < rows.entries.size(); ++i) {
    Group& g = rows.groups[rows.entries[i].group];
    if (g.count++ == 0) g.first = i;
  }
  return rows;
}

String ReferrerCell(const Entry& e) {
  if (e.kind == Referrers::kNone) return String("no referrer");
  const bool own = e.kind == Referrers::kSameSite;
  String cell = Link(e.referrer, own ? static_cast<int>(sizeof kOwnLink - 1) : 0);
  if (own) cell.append(kOwnLink, sizeof kOwnLink - 1);
  return cell;
}

void Add(LinkedList<String>& list, const String& text) { list.AddToTail(new LLLink<String>(text)); }

std::string StdText(std::string_view s) { return std::string(s.data(), s.size()); }

// Walks the table's rows in their order: for each group, its first
// kShownReferrers referrers (`e`, the `i`-th of the group), then, when it
// has more, a row of the rest (`e` null, `rest` their hits, `i` how many).
// `row` returns false to end the walk.
template <typename F>
void ForEachRow(const Rows& rows, F row) {
  const std::size_t shown = static_cast<std::size_t>(Referrers::kShownReferrers);
  for (const Group& g : rows.groups) {
    long long rest = 0;
    for (std::size_t i = 0; i < g.count; ++i) {
      const Entry& e = rows.entries[g.first + i];
      if (i >= shown) {
        rest += e.hits;
      } else if (!row(g, &e, i, 0LL)) {
        return;
      }
    }
    if (rest > 0 && !row(g, nullptr, g.count - shown, std::min<long long>(rest, 2147483647LL))) return;
  }
}

ReportRow::Referrer KindOf(char kind) {
  return kind == Referrers::kSameSite    ? ReportRow::Referrer::kSameSite
         : kind == Referrers::kElsewhere ? ReportRow::Referrer::kElsewhere
                                         : ReportRow::Referrer::kNone;
}

}  // namespace

std::shared_ptr<const ReferrerRows> Referrers::Grouped() {
  if (grouped_ == nullptr) grouped_ = std::make_shared<const ReferrerRows>(Groups(counts));
  return grouped_;
}

void Referrers::OutputHTML(std::ostream& os, ParamTable& params) {
  DataGraph graph;
  graph.LoadParams(params);
  const std::shared_ptr<const ReferrerRows> grouped = Grouped();
  // The page is the last use of the rows, listed for it before.
  grouped_.reset();
  LinkedList<String> labels, urls, referrers, hits;
  Add(labels, String("#"));
  Add(urls, String("Broken URL:"));
  Add(referrers, String("Referrer:"));
  Add(hits, String("Hits:"));
  // Rows past those the table shows need their hits only (for the bars'
  // scale and the closing line).
  const std::size_t whole = graph.topRows >= 0 ? static_cast<std::size_t>(graph.topRows) : static_cast<std::size_t>(-1);
  std::size_t row = 0;
  ForEachRow(*grouped, [&](const Group& g, const Entry* e, std::size_t i, long long rest) {
    // The hits column alone runs on past the rows shown: the table's rows
    // are those of its longest column.
    Add(hits, String::IntToStr(e != nullptr ? e->hits : static_cast<int>(rest)));
    if (row++ >= whole) return true;
    String url;
    if (e != nullptr && i == 0) {
      const std::string anchor = "<span id=\"" + FailureAnchor(g.status, g.url) + "\"></span>";
      url.append(anchor.data(), static_cast<int>(anchor.size()));
      AppendEscapedHtml(url, Text(g.status));
      url.append(" -  ", 4);
      url.cat(Link(g.url), -1);
    } else {
      ContinuedUrl(url, g);
    }
    Add(urls, url);
    Add(referrers, e != nullptr ? ReferrerCell(*e) : Text(std::to_string(i) + " more referrers"));
    return true;
  });
  graph.graphKind = 1;
  delete graph.labels;
  graph.labels = &labels;
  graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&urls));
  graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&referrers));
  graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&hits));
  graph.WriteHTML(os);
}

void Referrers::ListRows(std::vector<ReportRow>& rows, std::size_t most) {
  if (most == 0) return;
  ForEachRow(*Grouped(), [&](const Group& g, const Entry* e, std::size_t i, long long rest) {
    ReportRow r;
    r.status = StdText(g.status);
    r.url = StdText(g.url);
    r.continued = e == nullptr || i > 0;
    if (e != nullptr) {
      r.hits = static_cast<std::uint64_t>(e->hits);
      r.referrerKind = KindOf(e->kind);
      if (e->kind != kNone) r.referrer = StdText(e->referrer);
    } else {
      r.hits = static_cast<std::uint64_t>(rest);
      r.referrerKind = ReportRow::Referrer::kRest;
    }
    rows.push_back(std::move(r));
    return rows.size() < most;
  });
}
