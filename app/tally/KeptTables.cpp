/*
 * Turns the names of saved tables back into table definitions, and those into settings that make
 * the same tables again. KeptTables reads each instance entry's name through FromName and
 * OfFilter, which cuts a record selection off the end and sorts what is left into a kind.
 * AddKeptTables then merges the result into a run's settings without doubling what they already
 * ask for. Parsing leans on writing: selections and status lists are accepted only in the exact
 * spelling that the program itself would write.
 */
#include "app/tally/KeptTables.h"

#include <algorithm>
#include <stdexcept>

#include "app/common/Wording.h"
#include "app/parse/LogTime.h"
#include "app/tally/StatusFilter.h"

namespace {

const char kPlugin[] = "0Tarnwell";
const char kReferrersName[] = "Referrers";
const char kReferrersCaption[] = "Referrers of broken links (4xx)";
const char kOtherHostsCaption[] = "Other hosts";

// REQUIRES: `at` is at most the text's size, since compare throws std::out_of_range beyond it. A
// text too short for the prefix just does not match.
bool StartsWith(const std::string& text, std::size_t at, const std::string& prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size is tested first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A time as FormatTime writes it ("2026-05-20 00:00:00 UTC") at `at`.
bool ReadTime(const std::string& text, std::size_t& at, std::int64_t& seconds) {
  // 19 characters of date and time, then the 4 of " UTC".
  const std::size_t kLength = 23;
  if (text.size() - at < kLength || text.compare(at + 19, 4, " UTC") != 0 || text[at + 10] != ' ') return false;
  // "2026-05-20 00:00:00 UTC" becomes "2026-05-20T00:00:00Z" for ParseIsoTime. `at` moves on only
  // after a successful read.
  std::string iso = text.substr(at, 19) + "Z";
  iso[10] = 'T';
  if (ParseIsoTime(iso.data(), iso.size(), seconds) != TimeRead::kRead) return false;
  at += kLength;
  return true;
}

// The statuses and pattern of a status table's filter text, "[status
// 400-599]" or "[status 400-599] /api/*".
bool ReadStatusText(const std::string& text, KeptTable& table) {
  const std::string open = "[status ";
  const std::size_t close = text.find(']');
  if (!StartsWith(text, 0, open) || close == std::string::npos) return false;
  table.statuses = text.substr(open.size(), close - open.size());
  // After the bracket comes either nothing or a space and the pattern, so "[status 400-599]x" is
  // no status table.
  if (close + 1 < text.size() && text[close + 1] != ' ') return false;
  table.pattern = close + 1 < text.size() ? text.substr(close + 2) : std::string();
  try {
    // A list in any other spelling is refused, and OfFilter then reads the whole text as a filter
    // pattern.
    return StatusSelection(table.statuses).Canonical() == table.statuses;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

std::string RecordSelection::Text() const {
  std::string text = (hasSince ? "since " + FormatTime(since) : std::string()) + (hasSince && hasUntil ? " " : "") +
                     (hasUntil ? "until " + FormatTime(until) : std::string());
  const char* choice = crawlers == CrawlerChoice::kDrop   ? "crawlers dropped"
                       : crawlers == CrawlerChoice::kOnly ? "crawlers only"
                                                          : nullptr;
  if (choice != nullptr) text += (text.empty() ? "" : ", ") + std::string(choice);
  return text;
}

bool RecordSelection::FromText(const std::string& text, RecordSelection& selection) {
  // Filled apart from `selection`, which stays as it was when the text is refused.
  RecordSelection read;
  std::size_t at = 0;
  if (StartsWith(text, at, "since ")) {
    at += 6;
    if (!ReadTime(text, at, read.since)) return false;
    read.hasSince = true;
  }
  if (StartsWith(text, at, read.hasSince ? " until " : "until ")) {
    // The space that parts the two times is counted only when a since time came before it: 7
    // characters, else 6.
    at += read.hasSince ? 7 : 6;
    if (!ReadTime(text, at, read.until)) return false;
    read.hasUntil = true;
  }
  // Text puts a comma before the crawlers' part only when a time precedes it.
  const std::string comma = at > 0 ? ", " : "";
  if (StartsWith(text, at, comma + "crawlers dropped")) read.crawlers = CrawlerChoice::kDrop;
  if (StartsWith(text, at, comma + "crawlers only")) read.crawlers = CrawlerChoice::kOnly;
  // What it read must be the whole text, spelt as Text spells it.
  if (text.empty() || read.Text() != text) return false;
  selection = read;
  return true;
}

bool KeptTable::FromName(const std::string& fullName, KeptTable& table) {
  if (!StartsWith(fullName, 0, kPlugin)) return false;
  // sizeof counts the terminating zero, hence the - 1. OfFilter leaves `name` empty, so it is set
  // afterwards.
  table = OfFilter(fullName.substr(sizeof kPlugin - 1));
  table.name = fullName;
  return true;
}

KeptTable KeptTable::OfFilter(const std::string& filterText) {
  KeptTable read;
  std::string rest = filterText;
  const std::size_t open = rest.rfind('[');
  RecordSelection selection;
  if (open != std::string::npos && EndsWith(rest, "]") &&
      RecordSelection::FromText(rest.substr(open + 1, rest.size() - open - 2), selection)) {
    read.selection = selection.Text();
    rest.erase(open);
  }
  if (rest.empty()) {
    read.kind = kAll;
  } else if (rest == InstanceSet::kFailuresName) {
    read.kind = kFailures;
  } else if (rest == kReferrersName) {
    read.kind = kReferrers;
  } else if (rest == "[vhost *]") {
    // Tested ahead of the general host form, which would otherwise read this as a host called "*".
    read.kind = kOtherHosts;
  } else if (StartsWith(rest, 0, "[vhost ") && EndsWith(rest, "]") && rest.size() > 8) {
    read.kind = kHost;
    // "[vhost " takes 7 characters and the closing bracket 1, so "[vhost a]", 9 long, gives "a";
    // an empty host fails the size test and ends as a filter.
    read.host = rest.substr(7, rest.size() - 8);
  } else if (ReadStatusText(rest, read)) {
    read.kind = kStatus;
  } else {
    read.kind = kFilter;
    read.pattern = rest;
  }
  return read;
}

std::string KeptTable::Caption() const {
  std::string caption;
  switch (kind) {
    case kAll:
      caption = "All requests";
      break;
    case kFailures:
      caption = InstanceSet::kFailuresCaption;
      break;
    case kFilter:
      caption = "URLs matching " + pattern;
      break;
    case kStatus:
      caption = "Status " + statuses + (pattern.empty() ? "" : ", URLs matching " + pattern);
      break;
    case kHost:
      caption = "Host " + host;
      break;
    case kOtherHosts:
      caption = kOtherHostsCaption;
      break;
    case kReferrers:
      caption = kReferrersCaption;
      break;
  }
  return selection.empty() ? caption : caption + " (" + selection + ")";
}

bool KeptTable::Named(const std::string& given) const {
  if (given == Caption()) return true;
  const std::string suffix = selection.empty() ? "" : " (" + selection + ")";
  if (!EndsWith(given, suffix)) return false;
  // With no selection the suffix is empty and the base is the whole text.
  const std::string base = given.substr(0, given.size() - suffix.size());
  if (kind == kOtherHosts) return StartsWith(base, 0, kOtherHostsCaption);
  if (kind == kReferrers) return StartsWith(base, 0, kReferrersCaption);
  if (kind != kStatus || !StartsWith(base, 0, "Status ")) return false;
  const std::string urls = ", URLs matching ";
  const std::size_t at = base.find(urls);
  const std::string list = base.substr(7, at == std::string::npos ? std::string::npos : at - 7);
  const std::string pat = at == std::string::npos ? std::string() : base.substr(at + urls.size());
  try {
    // Both sides are compared in the canonical spelling; a list that StatusSelection rejects by
    // throwing names no table.
    return pat == pattern && StatusSelection(list).Canonical() == statuses;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

std::vector<KeptTable> KeptTables(const std::vector<StateFile::Entry>& entries) {
  std::vector<KeptTable> tables;
  for (const StateFile::Entry& e : entries) {
    KeptTable table;
    if (e.kind == StateFile::kInstance && KeptTable::FromName(e.name, table)) tables.push_back(table);
  }
  return tables;
}

std::vector<std::string> SelectionsOf(const std::vector<KeptTable>& tables) {
  std::vector<std::string> selections;
  for (const KeptTable& t : tables) {
    if (std::find(selections.begin(), selections.end(), t.selection) == selections.end()) {
      selections.push_back(t.selection);
    }
  }
  return selections;
}

void AddKeptTables(const std::vector<KeptTable>& tables, InstanceSet::Settings& settings, bool& referrers) {
  // Hosts that share the other hosts' table came after the first ones:
  // a run that does not name --max-vhosts gives no more hosts their own.
  if (!settings.byVhost) {
    std::size_t hosts = 0;
    bool others = false;
    for (const KeptTable& t : tables) {
      hosts += t.kind == KeptTable::kHost;
      others = others || t.kind == KeptTable::kOtherHosts;
    }
    // Three host tables beside the shared one give a limit of 3; a shared table alone still gives
    // 1.
    if (others) settings.maxVhosts = std::max<std::size_t>(hosts, 1);
  }
  // Taken before any filter or status table is added, so that the kept ones follow those already
  // asked for.
  settings.order = settings.Order();
  for (const KeptTable& t : tables) {
    switch (t.kind) {
      case KeptTable::kAll:
        if (!settings.allTable) settings.allTableOffPage = true;
        break;
      case KeptTable::kFailures:
        settings.failuresKept = true;
        break;
      case KeptTable::kFilter:
        if (std::find(settings.filters.begin(), settings.filters.end(), t.pattern) != settings.filters.end()) break;
        // The size before the push is the index the new filter will get, so this line must precede
        // the next.
        settings.order.push_back({InstanceSet::AskedTable::kFilter, settings.filters.size()});
        settings.filters.push_back(t.pattern);
        break;
      case KeptTable::kStatus: {
        // Compared as filter texts built from parsed selections, so that a list the run spells
        // differently is still found as the same table.
        const std::string text = StatusFilter::Text(StatusSelection(t.statuses), t.pattern);
        const bool asked = std::any_of(settings.statusTables.begin(), settings.statusTables.end(),
                                       [&text](const InstanceSet::StatusTable& s) {
                                         return StatusFilter::Text(StatusSelection(s.list), s.pattern) == text;
                                       });
        if (asked) break;
        settings.order.push_back({InstanceSet::AskedTable::kStatus, settings.statusTables.size()});
        settings.statusTables.push_back({t.statuses, t.pattern});
        break;
      }
      case KeptTable::kHost:
      case KeptTable::kOtherHosts:
        // Must stay after the test of byVhost at the top, which has to see the run's own choice
        // and not the one made here.
        settings.byVhost = true;
        break;
      case KeptTable::kReferrers:
        referrers = true;
        break;
    }
  }
}
