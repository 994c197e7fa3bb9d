#ifndef TARNWELL_APP_TALLY_STATUSFILTER_H_
#define TARNWELL_APP_TALLY_STATUSFILTER_H_

#include <bitset>
#include <memory>
#include <string>

#include "app/tally/GlobFilter.h"
#include "host/Filter.h"

// A set of statuses, read from a list such as "4xx,5xx", "404,500-599" or
// "!304": statuses (three digits), classes (4xx) and ranges (500-599),
// each one with "!" before it to leave it out. With no item that adds, the
// set starts with every status.
class StatusSelection {
 public:
  // Throws std::invalid_argument with a message for a list it cannot read,
  // or one that selects no status.
  explicit StatusSelection(const std::string& list);

  // The statuses a table can count: the plug-in counts those above 200,
  // and HTTP's run to 599.
  static const int kFirstCounted = 201;
  static const int kLastHttp = 599;

  // Why no status that a table counts can be in `list`, for a message
  // ("200 is never counted: the count starts above 200"); empty when one
  // can. An item that adds only statuses outside kFirstCounted to
  // kLastHttp is a mistake of its own, even beside one that can match.
  // Throws std::invalid_argument as the constructor does.
  static std::string WhyItCannotMatch(const std::string& list);

  bool Has(int status) const { return status >= 0 && status < 1000 && set_[static_cast<std::size_t>(status)]; }
  // The set in one spelling, whatever list gave it: "400-599", "201-303,305-999".
  std::string Canonical() const;

 private:
  std::bitset<1000> set_;
};

// A filter that passes the records of the selected statuses, and, with a
// pattern, only those whose URL matches it. Its parameter text, which is
// part of the instance's full name and so of its state key, names the set
// in its canonical spelling: "[status 400-599]" or "[status 400-599] /api/*".
class StatusFilter : public Filter {
 public:
  StatusFilter(const StatusSelection& selection, const std::string& pattern);

  static std::string Text(const StatusSelection& selection, const std::string& pattern);

  bool Accepts(AccessFormatPlugin& record) const override;

 private:
  StatusSelection selection_;
  std::unique_ptr<GlobFilter, void (*)(GlobFilter*)> glob_;
};

#endif  // TARNWELL_APP_TALLY_STATUSFILTER_H_
