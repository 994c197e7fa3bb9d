#ifndef TARNWELL_APP_PARSE_LOGPARSER_H_
#define TARNWELL_APP_PARSE_LOGPARSER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/parse/JsonLine.h"
#include "app/parse/W3cLine.h"

#include "app/parse/LineLayout.h"
#include "app/parse/LogRecord.h"

// The formats a run can be told to read by name (--format). A name only:
// LineFormat (below) is what reads lines in one.
enum class FormatKind {
  kAuto,      // Common or Combined, with or without a virtual host first, told apart line by line
  kCommon,    // ends after the byte count
  kCombined,  // referer and user agent follow, each quoted
  kVhost,     // a virtual-host field first, then Combined or Common
  kCustom,    // a server's format string (--log-format)
  kJson,      // one JSON object a line
  kW3c,       // the W3C extended format, laid out by its #Fields: lines
};

// How a run reads its log lines: one or more layouts, tried in order,
// and JSON objects. The named formats are format strings too, so every
// text line is read by one parser (LineLayout); --format auto also reads a
// line that starts with "{" as JSON. Made once per run, then used by any
// number of threads at once.
// Made from a FormatKind or a format string; holds LineLayouts, one shape of
// text line each.
class LineFormat {
 public:
  // A named format; kCustom is not one.
  static LineFormat Named(FormatKind format);
  // An nginx or Apache format string. Throws UsageError for one a run
  // cannot count with.
  static LineFormat Custom(const std::string& formatString);

  // The fields JSON lines are read by; for kJson and kAuto only.
  void SetJsonFields(const JsonFields& fields, const std::string& mapped) {
    json_ = std::make_shared<const JsonFields>(fields);
    identity_ += mapped;
  }

  // For --format auto: read the referrer and the user agent of a Combined
  // line too, which costs a look at its last two fields that counting
  // alone does not need: of every record (for --crawlers), or of the
  // failures only (4xx and 5xx, which the referrer table counts). A record
  // whose fields are not read gets neither, and is the same record
  // otherwise. Called again, it reads them for every record that either
  // call asked for.
  enum class CombinedFieldsFor { kFailures, kEveryRecord };
  void ReadCombinedFields(CombinedFieldsFor which = CombinedFieldsFor::kEveryRecord);
  // Whether its records may name a user agent: false for the Common Log
  // Format and a format string without one.
  bool MayHaveAgents() const;

  FormatKind kind() const { return kind_; }
  // Its name in a message: "the Combined Log Format (--format combined)".
  const std::string& name() const { return name_; }
  // What the state keeps of it for each log, so that a log read later
  // with another format says so: "--format combined", "--log-format ...".
  const std::string& identity() const { return identity_; }
  // Whether the log whose content starts with `prefix` is read as W3C
  // (W3cFields) rather than line by line with Parse.
  bool ReadsW3c(const std::string& prefix) const {
    return kind_ == FormatKind::kW3c || (kind_ == FormatKind::kAuto && W3cFields::Starts(prefix));
  }

  // Null when the line is a record, with `record` filled; otherwise the
  // reason it is malformed (a constant text), and `record` is unspecified.
  // REQUIRES: the line holds no line end; for JSON, that
  // JsonFields::kReadAhead bytes after it may be read.
  const char* Parse(const char* line, std::size_t length, LogRecord& record) const {
    if (json_ != nullptr && (layouts_.empty() || (length > 0 && *line == '{'))) {
      return json_->Parse(line, length, record);
    }
    std::size_t reached = 0;
    const char* reason = layouts_[0].Match(line, length, record, reached);
    return reason == nullptr || layouts_.size() == 1 ? reason : ParseOthers(line, length, record, reason, reached);
  }

 private:
  const char* ParseOthers(const char* line, std::size_t length, LogRecord& record, const char* reason,
                          std::size_t reached) const;

  FormatKind kind_ = FormatKind::kAuto;
  std::string name_;
  std::string identity_;
  std::vector<LineLayout> layouts_;
  bool combinedRead_ = false;  // ReadCombinedFields made its layouts
  std::shared_ptr<const JsonFields> json_;
};

inline const char* ParseLogLine(const char* line, std::size_t length, const LineFormat& format, LogRecord& record) {
  return format.Parse(line, length, record);
}

#endif  // TARNWELL_APP_PARSE_LOGPARSER_H_
