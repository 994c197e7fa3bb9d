/*
 * Turns a "#Fields:" directive into a table of column positions, then reads each log line by
 * splitting it at blanks and picking columns through that table. The constructor does the name
 * matching once, so Parse works with indexes alone and changes nothing in the object. A record's
 * text fields point into the line given to Parse, so the line's memory must outlive their use. A
 * line that is no record yields a reason as fixed text.
 */
#include "app/parse/W3cLine.h"

#include <cstring>
#include <vector>

#include "app/parse/LogTime.h"

namespace {

const char kFields[] = "#Fields:";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The most fields a W3C line is read with: more than any server writes.
const int kMostFields = 64;

}  // namespace

bool W3cFields::IsFieldsDirective(const char* line, std::size_t length) {
  return length >= sizeof kFields - 1 && std::memcmp(line, kFields, sizeof kFields - 1) == 0;
}

bool W3cFields::Starts(const std::string& prefix) {
  // A prefix shorter than a directive does not match it: "#Fie" compares unequal to "#Fields:".
  for (const char* d : {"#Software:", "#Version:", "#Fields:", "#Date:", "#Remark:"}) {
    if (prefix.compare(0, std::strlen(d), d) == 0) return true;
  }
  return false;
}

std::string W3cFields::LastFieldsDirective(const char* data, std::size_t size) {
  const char* last = nullptr;
  // The search below looks for a line end before the directive, which the first line of the data
  // lacks, so that line is tested by itself.
  if (IsFieldsDirective(data, size)) last = data;
  const char* const end = data + size;
  for (const char* p = data; p != end;) {
    // The length fits because sizeof counts the closing null of kFields: 8 characters and 1 make
    // 9, as do the line end and the 8 characters sought here.
    const void* found = memmem(p, static_cast<std::size_t>(end - p), "\n#Fields:", sizeof kFields);
    if (found == nullptr) break;
    last = static_cast<const char*>(found) + 1;
    p = last;
  }
  if (last == nullptr) return std::string();
  const char* stop = static_cast<const char*>(std::memchr(last, '\n', static_cast<std::size_t>(end - last)));
  if (stop == nullptr) stop = end;
  if (stop > last && stop[-1] == '\r') --stop;
  return std::string(last, static_cast<std::size_t>(stop - last));
}

W3cFields::W3cFields(const std::string& directive) : directive_(directive) {
  // Text that is not the directive starts at its own end: no name is read, count_ stays 0 and
  // missing_ is set below.
  std::size_t at = IsFieldsDirective(directive.data(), directive.size()) ? sizeof kFields - 1 : directive.size();
  while (at < directive.size()) {
    while (at < directive.size() && IsBlank(directive[at])) ++at;
    std::size_t end = at;
    while (end < directive.size() && !IsBlank(directive[end])) ++end;
    if (end == at) break;
    const std::string name = directive.substr(at, end - at);
    int* slot = name == "sc-status"        ? &status_
                : name == "cs-uri-stem"    ? &stem_
                : name == "cs-uri-query"   ? &query_
                : name == "cs-uri"         ? &uri_
                : name == "cs-host"        ? &host_
                : name == "date"           ? &date_
                : name == "time"           ? &time_
                : name == "cs(Referer)"    ? &referrer_
                : name == "cs(User-Agent)" ? &agent_
                                           : nullptr;
    // The first column of a repeated name wins. Names not used here are still counted, since they
    // shift the columns after them: "#Fields: date s-ip sc-status" gives date_ 0, status_ 2 and
    // count_ 3.
    if (slot != nullptr && *slot < 0) *slot = count_;
    ++count_;
    at = end;
  }
  // A later test overwrites an earlier reason, so a missing URL is told before a missing status.
  // Any reason makes Parse return before it fills its arrays of kMostFields entries.
  if (count_ > kMostFields) missing_ = "its #Fields: line names more fields than a log line has";
  if (status_ < 0) missing_ = "its #Fields: line names no sc-status";
  if (stem_ < 0 && uri_ < 0) missing_ = "its #Fields: line names no cs-uri-stem";
}

const char* W3cFields::Parse(const char* line, std::size_t length, LogRecord& record) const {
  if (missing_ != nullptr) return missing_;
  const char* starts[kMostFields];
  int lengths[kMostFields];
  int n = 0;
  for (std::size_t at = 0; at < length;) {
    std::size_t end = at;
    while (end < length && !IsBlank(line[end])) ++end;
    // Tested before the store, so n stays within count_, and thus within the arrays.
    if (n == count_) return "more fields than its #Fields: line names";
    starts[n] = line + at;
    lengths[n++] = static_cast<int>(end - at);
    at = end + 1;  // one blank apart: an empty field is "-"
  }
  if (n != count_) return "fewer fields than its #Fields: line names";
  // A column the directive lacks (-1) counts as absent, and is tested first so that it never
  // indexes the arrays.
  const auto dash = [&](int i) { return i < 0 || (lengths[i] == 1 && *starts[i] == '-') || lengths[i] == 0; };
  const char* s = starts[status_];
  if (lengths[status_] != 3 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9' || s[2] < '0' || s[2] > '9') {
    return "the status is not three digits";
  }
  record.status = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
  // The stem is preferred when both are named, and only then is cs-uri-query attached; cs-uri is
  // passed on whole.
  const int url = stem_ >= 0 ? stem_ : uri_;
  if (dash(url)) return "no URL";
  record.url = starts[url];
  record.urlLength = lengths[url];
  record.query = nullptr;
  record.queryLength = 0;
  if (url == stem_ && !dash(query_)) {
    record.query = starts[query_];
    record.queryLength = lengths[query_];
  }
  record.referrer = dash(referrer_) ? nullptr : starts[referrer_];
  record.referrerLength = dash(referrer_) ? 0 : lengths[referrer_];
  record.agent = dash(agent_) ? nullptr : starts[agent_];
  record.agentLength = dash(agent_) ? 0 : lengths[agent_];
  record.agentPlusBlanks = true;
  record.vhost = dash(host_) ? nullptr : starts[host_];
  record.vhostLength = dash(host_) ? 0 : lengths[host_];
  record.hasTime = false;
  record.zone = 0;  // W3C logs write UTC
  // At most 10 + 1 + 12 = 23 characters are put together, which fits the buffer of 24; a time such
  // as "10:00:00.123" has the full 12.
  if (date_ >= 0 && time_ >= 0 && lengths[date_] == 10 && lengths[time_] >= 8 && lengths[time_] <= 12) {
    char both[24];  // "2026-12-22 10:00:00", a fraction of a second after it
    std::memcpy(both, starts[date_], 10);
    both[10] = ' ';
    std::memcpy(both + 11, starts[time_], static_cast<std::size_t>(lengths[time_]));
    // A date and time of another shape leave the record without one; one
    // that names no instant is no record.
    const TimeRead read = ParseIsoTime(both, 11 + static_cast<std::size_t>(lengths[time_]), record.time);
    if (read != TimeRead::kRead && read != TimeRead::kMalformed) return TimeReason(read);
    record.hasTime = read == TimeRead::kRead;
  }
  return nullptr;
}
