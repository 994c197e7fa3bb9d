#ifndef TARNWELL_HOST_HTML_H_
#define TARNWELL_HOST_HTML_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// The id a page gives the rows of a failing status and URL in the table of
// where broken links come from, so that another part of the page (the
// new failures) can link to them: "tw-f-" and 16 hex digits of a hash of
// the two, which stays the same for the same pair from page to page. Two
// pairs of one hash would share the id; a link then leads to the first.
inline std::string FailureAnchor(std::string_view status, std::string_view url) {
  std::uint64_t h = 14695981039346656037ULL;  // FNV-1a, 64 bits
  const auto add = [&h](std::string_view bytes) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  };
  add(status);
  add("\t");
  add(url);
  char text[24];
  std::snprintf(text, sizeof text, "tw-f-%016llx", static_cast<unsigned long long>(h));
  return text;
}

#endif  // TARNWELL_HOST_HTML_H_
