#ifndef TARNWELL_APP_PARSE_LINELAYOUT_H_
#define TARNWELL_APP_PARSE_LINELAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/parse/LogRecord.h"

// The layout of a text log line, as a server's format string describes
// it: fields, each after a literal text, the delimiter that ends a field
// being the first byte of the literal after it (a time, which may hold
// blanks, ends where its own shape does). A layout is made once
// (FormatString, or the named formats), then matches lines on any number
// of threads: it keeps no state between lines and copies nothing.
// One shape of line: a LineFormat (LogParser.h) tries one or more in turn.
struct LayoutField {
  enum Use : std::uint8_t {
    kSkip,        // not used: only its delimiter matters
    kBytes,       // a byte count: digits, or "-"
    kStatus,      // the status: three digits
    kRequest,     // "METHOD TARGET PROTOCOL": the target is the URL
    kUrl,         // the URL as it stands ($request_uri, %U%q)
    kHost,        // the virtual host
    kReferrer,    // the Referer header
    kUserAgent,   // the User-Agent header
    kTimeLocal,   // "10/Oct/2000:13:55:36 -0700"
    kTimeIso,     // "2000-10-10T13:55:36-07:00"
    kTimeEpoch,   // seconds since 1970, or milli- or microseconds (`scale`)
    kTimeFormat,  // strftime's `timeFormat`, as many bytes as it writes
  };

  std::string before;  // the literal text just before it
  Use use = kSkip;
  bool quoted = false;       // between double quotes: a backslash escapes the next byte
  std::int64_t scale = 1;    // kTimeEpoch: units per second
  std::string timeFormat;    // kTimeFormat
  const char* missing = "";  // why a line without `before` here is malformed
  const char* invalid = "";  // why a line whose field is not of its kind is
  char delimiter = '\0';     // the first byte after it; '\0': none, it ends at a blank or the line's end
  bool mayHoldBlanks =
      false;          // a header's value or a list ("a, b"): it ends only where the whole literal after it follows
  std::string until;  // that literal, for such a field
};

class LineLayout {
 public:
  // What may follow the last field and the literal after it.
  enum Rest { kNothing, kAfterBlank, kAnything };

  std::vector<LayoutField> fields;
  std::string after;  // the literal after the last field
  Rest rest = kAfterBlank;
  std::size_t optionalFrom = std::string::npos;  // a line may end just before this field
  // The fields from this one on are read for failures only (status 400 to
  // 599): another record ends before them when a blank or the line's end
  // follows, as a layout that ends there with kAfterBlank would read it.
  // REQUIRES: the status is a field before it.
  std::size_t lazyFrom = std::string::npos;
  const char* textAfter = "text after the last field";  // reasons for what Rest refuses
  const char* textJoined = "text joined to the last field";
  const char* refuse = nullptr;  // set: every line is refused with it (a layout that is not there yet)

  // Null when the line matches, with `record` filled; otherwise why not (a
  // text that lives as long as the program), `reached` the number of
  // fields matched before (a time of its shape that names no instant, 30
  // February, counts as matched). REQUIRES: the line holds no line end.
  const char* Match(const char* line, std::size_t length, LogRecord& record, std::size_t& reached) const;

  // Sets each field's delimiter from the literal after it. REQUIRES: a
  // call once the fields and `after` are set, before Match.
  void Seal();

  // Whether a record of this layout has the status and the URL; false for
  // a layout a run cannot count with.
  bool Counts() const;
  bool HasAgent() const;
};

// Sets the record's URL from a request text, `start` to `stop`: the target
// of "METHOD TARGET PROTOCOL", or the whole text when it has not that
// shape (junk that servers answer with 400).
void RequestTarget(const char* start, const char* stop, LogRecord& record);

// A reason text made from parts, kept for the rest of the program, so that
// a parse result may point at it. For the few texts of a layout, never one
// per line.
const char* KeepReason(const std::string& text);

#endif  // TARNWELL_APP_PARSE_LINELAYOUT_H_
