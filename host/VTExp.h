#ifndef TARNWELL_HOST_VTEXP_H_
#define TARNWELL_HOST_VTEXP_H_

#include <ostream>

#include "host/Export.h"
#include "host/String.h"

// A value of the host's parameter table: a text. The parameter table holds
// pointers to VTExp objects that belong to the host and outlive the table's
// users.
class TARNWELL_API VTExp {
 public:
  explicit VTExp(const String& text) : text_(text) {}
  virtual ~VTExp() = default;

  // The value's text.
  virtual String ToString() const { return text_; }
  // Writes the text and returns the stream.
  virtual std::ostream& Write(std::ostream& os) const { return text_.print(os); }

 private:
  String text_;
};

inline std::ostream& operator<<(std::ostream& os, const VTExp& value) { return value.Write(os); }

// How a pair of the parameter table prints its value.
inline std::ostream& PrintValue(std::ostream& os, VTExp* const& value) {
  if (value == nullptr) return os << "(null VTExp)";
  return os << *value;
}

#endif  // TARNWELL_HOST_VTEXP_H_
