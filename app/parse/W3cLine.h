#ifndef TARNWELL_APP_PARSE_W3CLINE_H_
#define TARNWELL_APP_PARSE_W3CLINE_H_

#include <cstddef>
#include <string>

#include "app/parse/LogRecord.h"

// The W3C extended log format (IIS, and the servers and CDNs that write
// it): lines of fields apart by blanks, laid out by the "#Fields:"
// directive before them, which may change in the middle of a log (a
// restart). A W3cFields is what one directive says; the lines after it
// are read by it. The URL is cs-uri-stem, with cs-uri-query beside it
// (or cs-uri whole); the status is sc-status; the time is date and time,
// in UTC as logged; the host is cs-host.
//
// A W3cFields keeps no state between lines: it is used by any number of
// threads at once.
class W3cFields {
 public:
  // Whether `line` (no line end) is a directive: it starts with "#".
  static bool IsDirective(const char* line, std::size_t length) { return length > 0 && *line == '#'; }
  // Whether it is the "#Fields:" directive.
  static bool IsFieldsDirective(const char* line, std::size_t length);
  // Whether a log whose content starts with `prefix` is in this format:
  // it starts with one of the directives a W3C log begins with.
  static bool Starts(const std::string& prefix);

  // The last "#Fields:" directive among the lines of `data` (whole lines,
  // as a chunk holds them), without its line end; empty when there is none.
  static std::string LastFieldsDirective(const char* data, std::size_t size);

  // Reads a "#Fields:" directive. A directive that names no status or no
  // URL still reads: each line after it is skipped, with `missing` told.
  explicit W3cFields(const std::string& directive);

  // The directive as it stands in the log, for the state.
  const std::string& directive() const { return directive_; }

  // Null when the line is a record, with `record` filled; otherwise why
  // not. REQUIRES: the line is not a directive and holds no line end.
  const char* Parse(const char* line, std::size_t length, LogRecord& record) const;

 private:
  std::string directive_;
  int count_ = 0;  // fields a line has
  int status_ = -1, stem_ = -1, query_ = -1, uri_ = -1, host_ = -1, date_ = -1, time_ = -1, referrer_ = -1, agent_ = -1;
  const char* missing_ = nullptr;  // why its lines cannot be counted, when they cannot
};

#endif  // TARNWELL_APP_PARSE_W3CLINE_H_
