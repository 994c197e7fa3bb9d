#ifndef TARNWELL_HOST_HTML_H_
#define TARNWELL_HOST_HTML_H_

#include "host/Export.h"
#include "host/String.h"

// Appends `text` to `out` escaped for HTML text and attribute values: the
// ampersand, less-than, greater-than, double quotation mark and apostrophe
// become their character references; every other byte is copied unchanged.
TARNWELL_API void AppendEscapedHtml(String& out, const String& text);

// The length of `text` once escaped (INT_MAX when it would be longer).
TARNWELL_API int EscapedHtmlLength(const String& text);

// `text` escaped as AppendEscapedHtml does it.
TARNWELL_API String EscapeHtml(const String& text);

// Whether a link target, read as a browser reads one (leading blanks and
// control characters dropped, tabs and line breaks inside ignored, letter
// case ignored), starts with a scheme other than http or https, such as
// javascript:, vbscript: or data:. A browser would follow such a target to
// something other than a web page, and javascript: would run script.
TARNWELL_API bool HasUnsafeScheme(const String& target);

// Whether a link target, read the same way, starts with two slashes or
// backslashes in any mix ("//evil.example/x", "/\\evil.example/x"): a
// browser follows such a target to whatever host comes next, while a
// logged request target names a path on the site that logged it.
TARNWELL_API bool LeadsToAnotherHost(const String& target);

#endif  // TARNWELL_HOST_HTML_H_
