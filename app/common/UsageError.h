#ifndef TARNWELL_APP_COMMON_USAGEERROR_H_
#define TARNWELL_APP_COMMON_USAGEERROR_H_

#include <string>

#include "host/HostError.h"

// A run refused for what it was asked to do, before anything was read or
// written: a path that names the wrong kind of file, or one of the run's
// own files twice. The program exits with status 2 for it, as for a bad
// option.
class UsageError : public HostError {
 public:
  explicit UsageError(const std::string& what) : HostError(what) {}
};

#endif  // TARNWELL_APP_COMMON_USAGEERROR_H_
