#ifndef TARNWELL_HOST_HOSTERROR_H_
#define TARNWELL_HOST_HOSTERROR_H_

#include <stdexcept>
#include <string>

#include "host/Export.h"

// The error that host operations throw: a damaged state stream, a plug-in
// the host cannot use, a file it cannot read or write. The message names
// what failed and where (a file, an offset, a line).
class TARNWELL_API HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& what) : std::runtime_error(what) {}
};

#endif  // TARNWELL_HOST_HOSTERROR_H_
