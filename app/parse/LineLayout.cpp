#include "app/parse/LineLayout.h"

#include <cstring>
#include <mutex>
#include <set>

#include "app/parse/LogTime.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsMethodChar(char ch) { return (ch >= 'A' && ch <= 'Z') || ch == '-' || ch == '_'; }

// The end of a quoted field's content: its closing quote, with a
// backslash and the byte after it skipped over; null when there is none.
// A quote closes the field unless an odd run of backslashes stands just
// before it, which is what reading it byte by byte from `p` finds; memchr
// finds the quotes of a long user agent many bytes at a time.
const char* ClosingQuote(const char* p, const char* end) {
  const char* const start = p;
  while (p != end) {
    const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) return nullptr;
    const char* run = quote;
    while (run != start && run[-1] == '\\') --run;
    if ((quote - run) % 2 == 0) return quote;
    p = quote + 1;
  }
  return nullptr;
}

// Where the field at `p` ends: before `delimiter`, or, with none, at the
// next blank or the line's end; null when the line ends first.
const char* FieldEnd(const LayoutField& f, const char* p, const char* end) {
  if (f.use == LayoutField::kTimeLocal) return end - p >= 26 ? p + 26 : nullptr;
  // A strftime time ends where its format does: its own blanks ("%F %T")
  // are no delimiter. One not as its format writes ends at the delimiter,
  // to be refused as such.
  if (f.use == LayoutField::kTimeFormat) {
    const std::size_t n = StrftimeLength(f.timeFormat, p, static_cast<std::size_t>(end - p));
    if (n > 0) return p + n;
  }
  if (f.quoted) return ClosingQuote(p, end);
  // Most fields are a few bytes long: a plain loop beats a call. A field
  // that may hold blanks ends where the whole literal after it follows,
  // so that X-Forwarded-For's "a, b" before " - " is read whole.
  const char d = f.delimiter == '\0' ? ' ' : f.delimiter;
  const std::size_t m = f.until.size();
  for (;; ++p) {
    while (p != end && *p != d) ++p;
    if (p == end) return f.delimiter == '\0' ? p : nullptr;
    if (m <= 1 || (static_cast<std::size_t>(end - p) >= m && std::memcmp(p, f.until.data(), m) == 0)) return p;
  }
}

// A time field's reading: null when read, otherwise why not.
const char* TimeTaken(const LayoutField& f, TimeRead read, LogRecord& record) {
  record.hasTime = read == TimeRead::kRead;
  return record.hasTime ? nullptr : read == TimeRead::kMalformed ? f.invalid : TimeReason(read);
}

// Takes the field's content into the record; false when it is not of the
// field's kind. REQUIRES: not a time field (TimeTaken's).
bool Take(const LayoutField& f, const char* p, const char* stop, LogRecord& record) {
  const std::size_t n = static_cast<std::size_t>(stop - p);
  switch (f.use) {
    case LayoutField::kSkip:
      return true;
    case LayoutField::kBytes:
      if (n == 1 && *p == '-') return true;
      for (const char* c = p; c != stop; ++c) {
        if (!IsDigit(*c)) return false;
      }
      return n > 0;
    case LayoutField::kStatus:
      if (n != 3 || !IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2])) return false;
      record.status = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
      return true;
    case LayoutField::kRequest:
      RequestTarget(p, stop, record);
      return true;
    case LayoutField::kUrl:
      record.url = p;
      record.urlLength = static_cast<int>(n);
      return n > 0;
    case LayoutField::kHost:
      record.vhost = p;
      record.vhostLength = static_cast<int>(n);
      return true;
    case LayoutField::kReferrer:
      if (n != 1 || *p != '-') {
        record.referrer = p;
        record.referrerLength = static_cast<int>(n);
      }
      return true;
    case LayoutField::kUserAgent:
      if (n != 1 || *p != '-') {
        record.agent = p;
        record.agentLength = static_cast<int>(n);
      }
      return true;
    default:
      return false;  // a time is TimeTaken's
  }
}

// Takes the field's content into the record: null when it is of the
// field's kind, otherwise why not.
const char* Taken(const LayoutField& f, const char* p, const char* stop, LogRecord& record) {
  const std::size_t n = static_cast<std::size_t>(stop - p);
  switch (f.use) {
    case LayoutField::kTimeLocal:
      return TimeTaken(f, ParseLogTime(p, n, record.time, &record.zone), record);
    case LayoutField::kTimeIso:
      return TimeTaken(f, ParseIsoTime(p, n, record.time, &record.zone), record);
    case LayoutField::kTimeEpoch:
      return TimeTaken(f, ParseEpochTime(p, n, f.scale, record.time), record);
    case LayoutField::kTimeFormat:
      return TimeTaken(f, ParseStrftimeTime(f.timeFormat, p, n, record.time, &record.zone), record);
    default:
      return Take(f, p, stop, record) ? nullptr : f.invalid;
  }
}

bool Literal(const std::string& text, const char*& p, const char* end) {
  const std::size_t n = text.size();
  if (static_cast<std::size_t>(end - p) < n) return false;
  const char* t = text.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != t[i]) return false;
  }
  p += n;
  return true;
}

}  // namespace

const char* LineLayout::Match(const char* line, std::size_t length, LogRecord& record, std::size_t& reached) const {
  if (refuse != nullptr) return refuse;
  const char* p = line;
  const char* const end = line + length;
  record.vhost = nullptr;
  record.vhostLength = 0;
  record.referrer = nullptr;
  record.referrerLength = 0;
  record.agent = nullptr;
  record.agentLength = 0;
  record.agentPlusBlanks = false;
  record.hasTime = false;
  record.zone = 0;
  const std::size_t count = fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    reached = i;
    const LayoutField& f = fields[i];
    if (i >= optionalFrom && p == end) return nullptr;
    if (i == lazyFrom && (record.status < 400 || record.status > 599) && p != end && *p == ' ') return nullptr;
    if (!Literal(f.before, p, end)) return f.missing;
    const char* stop = FieldEnd(f, p, end);
    // Before fields a line may leave out, the line's end ends a field too.
    if (stop == nullptr && i + 1 >= optionalFrom && i + 1 < count && !f.quoted) stop = end;
    if (stop == nullptr) return i + 1 < count ? fields[i + 1].missing : f.invalid;
    if (stop == p && !f.quoted) return f.invalid;
    if (f.use != LayoutField::kSkip) {
      const char* why = Taken(f, p, stop, record);
      // A time of its shape that names no instant has the line matched
      // as far as it: the line is of this layout, and that is why not.
      if (why != nullptr && why != f.invalid) reached = i + 1;
      if (why != nullptr) return why;
    }
    p = stop;
  }
  reached = count;
  if (!Literal(after, p, end)) return count > 0 ? fields[count - 1].invalid : textJoined;
  if (p == end || rest == kAnything) return nullptr;
  if (rest == kNothing) return textAfter;
  return *p == ' ' ? nullptr : textJoined;
}

void LineLayout::Seal() {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& next = i + 1 < fields.size() ? fields[i + 1].before : after;
    fields[i].delimiter = next.empty() ? '\0' : next[0];
    fields[i].until = fields[i].mayHoldBlanks ? next : std::string();
  }
}

bool LineLayout::Counts() const {
  bool status = false, url = false;
  for (const LayoutField& f : fields) {
    status = status || f.use == LayoutField::kStatus;
    url = url || f.use == LayoutField::kRequest || f.use == LayoutField::kUrl;
  }
  return status && url;
}

bool LineLayout::HasAgent() const {
  for (const LayoutField& f : fields) {
    if (f.use == LayoutField::kUserAgent) return true;
  }
  return false;
}

void RequestTarget(const char* start, const char* stop, LogRecord& record) {
  record.url = start;
  record.urlLength = static_cast<int>(stop - start);
  const char* firstBlank = static_cast<const char*>(std::memchr(start, ' ', static_cast<std::size_t>(stop - start)));
  if (firstBlank == nullptr || firstBlank == start) return;
  for (const char* m = start; m != firstBlank; ++m) {
    if (!IsMethodChar(*m)) return;
  }
  const char* target = firstBlank + 1;
  const char* lastBlank = stop;
  while (lastBlank > target && lastBlank[-1] != ' ') --lastBlank;
  if (lastBlank <= target + 1) return;  // no second blank, or an empty target
  const char* protocol = lastBlank;
  if (stop - protocol < 5 || std::memcmp(protocol, "HTTP/", 5) != 0) return;
  const char* targetEnd = lastBlank - 1;
  if (std::memchr(target, ' ', static_cast<std::size_t>(targetEnd - target)) != nullptr) return;
  record.url = target;
  record.urlLength = static_cast<int>(targetEnd - target);
}

const char* KeepReason(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string>* kept = new std::set<std::string>;  // for the program's life, never freed
  std::lock_guard<std::mutex> lock(mutex);
  return kept->insert(text).first->c_str();
}
