/*
 * Passes the records whose URL matches a shell pattern: Accepts takes the URL from the record and
 * Matches runs fnmatch on a NUL-terminated copy.
 */
#include "app/tally/GlobFilter.h"

#include <fnmatch.h>

#include "host/AccessFormatPlugin.h"

GlobFilter::GlobFilter(const std::string& pattern)
    : Filter(String(pattern.data(), static_cast<int>(pattern.size()))), pattern_(pattern) {}

bool GlobFilter::Accepts(AccessFormatPlugin& record) const {
  return Matches(record.UrlChars(), static_cast<std::size_t>(record.UrlLength()));
}

// The copy goes into the shared buffer url_, so one filter cannot serve two threads at once, const
// or not.
bool GlobFilter::Matches(const char* url, std::size_t length) const {
  url_.assign(url, length);  // a NUL inside the URL ends what fnmatch sees
  return fnmatch(pattern_.c_str(), url_.c_str(), 0) == 0;
}
