#ifndef TARNWELL_APP_TALLY_GLOBFILTER_H_
#define TARNWELL_APP_TALLY_GLOBFILTER_H_

#include <string>

#include "host/Filter.h"

// A filter that passes the records whose URL matches a shell-style pattern
// (fnmatch: *, ? and [...]; * also matches "/"). The pattern is the filter's
// parameter text. Made with one reference, like every Filter.
class GlobFilter : public Filter {
 public:
  explicit GlobFilter(const std::string& pattern);

  bool Accepts(AccessFormatPlugin& record) const override;
  bool Matches(const char* url, std::size_t length) const;

 private:
  std::string pattern_;
  mutable std::string url_;  // the URL, NUL-terminated for fnmatch
};

#endif  // TARNWELL_APP_TALLY_GLOBFILTER_H_
