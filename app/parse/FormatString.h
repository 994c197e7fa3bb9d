#ifndef TARNWELL_APP_PARSE_FORMATSTRING_H_
#define TARNWELL_APP_PARSE_FORMATSTRING_H_

#include <string>

#include "app/parse/LineLayout.h"

// The layout a server's own format string gives its log lines: an nginx
// log_format string ("$remote_addr - $remote_user [$time_local] ...") or
// an Apache LogFormat string ("%h %l %u %t \"%r\" %>s %b ..."), told
// apart by their syntax. Variables and directives the run does not use
// become fields skipped by their delimiters. The string may be given as it
// stands in the server's configuration: nginx's single-quoted pieces, or
// Apache's backslash escapes.
// The parser of such a string, not a format: it makes the LineLayout that a
// LineFormat (LogParser.h) reads lines with.
//
// Throws UsageError, naming the string and what is wrong, for a string
// that names neither a status nor a URL, mixes the two syntaxes, or has
// two fields with nothing between them to tell where one ends.
LineLayout CompileFormatString(const std::string& format);

// nginx's default format, "combined", which suggestions name.
extern const char kNginxCombinedFormatString[];

// The formats a run knows by name, as such strings.
extern const char kCommonFormatString[];
extern const char kCombinedFormatString[];
extern const char kVhostCommonFormatString[];
extern const char kVhostCombinedFormatString[];

#endif  // TARNWELL_APP_PARSE_FORMATSTRING_H_
