// The line parser as it was before every text format became a layout: a
// hand-written reader of the Common and Combined formats, kept frozen as
// the peer that bench/ParserPairs.cpp measures the layouts against. Not
// part of the program.

#include "bench/FrozenParser.h"

#include <cstring>

#include "app/parse/LogTime.h"

namespace frozen {
namespace {

// A cursor over the line.
struct Cursor {
  const char* p;
  const char* end;

  bool AtEnd() const { return p == end; }
  bool Take(char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  // Skips a field up to the next blank; false when it is empty.
  bool SkipField() {
    const char* start = p;
    while (p != end && *p != ' ') ++p;
    return p != start;
  }
};

int Digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

bool AllDigits(const char* p, const char* end) {
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// The quoted field that starts at the cursor, with \" and \\ inside it
// skipped over; the cursor ends after the closing quote.
bool QuotedField(Cursor& c, const char*& start, const char*& stop) {
  if (!c.Take('"')) return false;
  start = c.p;
  while (c.p != c.end) {
    if (*c.p == '\\' && c.p + 1 != c.end) {
      c.p += 2;
    } else if (*c.p == '"') {
      stop = c.p++;
      return true;
    } else {
      ++c.p;
    }
  }
  return false;
}

bool IsMethodChar(char ch) { return (ch >= 'A' && ch <= 'Z') || ch == '-' || ch == '_'; }

// The target of "METHOD TARGET PROTOCOL", or the whole request text.
void TargetOf(const char* start, const char* stop, LogRecord& record) {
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

}  // namespace

const char* ParseLine(const char* line, std::size_t length, FormatKind format, LogRecord& record) {
  Cursor c{line, line + length};
  if (std::memchr(line, '[', length) == nullptr) return "no time in brackets";
  // The fields before the time: host, ident and user, after a virtual host.
  int fields = 0;
  const char* firstEnd = nullptr;
  while (!c.AtEnd() && *c.p != '[') {
    if (!c.SkipField()) return "an empty field before the time";
    if (fields == 0) firstEnd = c.p;
    if (!c.Take(' ')) return "the line ends before the time";
    if (++fields > 4) return "too many fields before the time";
  }
  if (c.AtEnd()) return "no time in brackets";
  const int wanted = format == FormatKind::kVhost ? 4 : 3;
  if (format == FormatKind::kAuto ? (fields != 3 && fields != 4) : fields != wanted) {
    return "the wrong number of fields before the time";
  }
  c.Take('[');
  const char* time = c.p;
  while (!c.AtEnd() && *c.p != ']') ++c.p;
  if (c.AtEnd()) return "the time has no closing bracket";
  if (ParseLogTime(time, static_cast<std::size_t>(c.p - time), record.time) != TimeRead::kRead) {
    return "the time is not a log time";
  }
  c.Take(']');
  if (!c.Take(' ')) return "no request after the time";
  const char* request = nullptr;
  const char* requestEnd = nullptr;
  if (!QuotedField(c, request, requestEnd)) return "the request is not quoted";
  if (!c.Take(' ')) return "no status after the request";
  const char* status = c.p;
  c.SkipField();
  if (c.p - status != 3 || Digits(status, 3) < 0) return "the status is not three digits";
  record.status = Digits(status, 3);
  if (!c.Take(' ')) return "no byte count after the status";
  const char* bytes = c.p;
  c.SkipField();
  const bool dash = c.p - bytes == 1 && *bytes == '-';
  if (!dash && (c.p == bytes || !AllDigits(bytes, c.p))) return "the byte count is not a number";
  if (format == FormatKind::kCommon && !c.AtEnd()) return "text after the byte count";
  if (format == FormatKind::kCombined || (format == FormatKind::kVhost && !c.AtEnd())) {
    const char* s;
    const char* e;
    if (!c.Take(' ') || !QuotedField(c, s, e)) return "no quoted referer";
    if (!c.Take(' ') || !QuotedField(c, s, e)) return "no quoted user agent";
  } else if (!c.AtEnd() && *c.p != ' ') {
    return "text joined to the byte count";
  }
  TargetOf(request, requestEnd, record);
  record.vhost = fields == 4 ? line : nullptr;
  record.vhostLength = fields == 4 ? static_cast<int>(firstEnd - line) : 0;
  return nullptr;
}

}  // namespace frozen
