#ifndef TARNWELL_VALUES_MSFILENAME_H_
#define TARNWELL_VALUES_MSFILENAME_H_

#include <ostream>

#include "containers/Object.h"
#include "host/Export.h"
#include "host/String.h"

// A file name, compared with regard to letter case. The host's registration
// record keeps the name of the module that registered a plug-in in one.
class TARNWELL_API MSFilename : public Object {
 public:
  MSFilename() = default;
  explicit MSFilename(const String& name) : fileName(name) {}
  MSFilename(const MSFilename& other) : Object(), fileName(other.fileName) {}
  MSFilename& operator=(const MSFilename& other) = default;
  ~MSFilename() override = default;

  // String::Compare of the two names; the result is not reduced.
  int Compare(const Object& other) const override;
  // The bare name, no line end.
  std::ostream& print(std::ostream& os) const override;

  String fileName;
};

#endif  // TARNWELL_VALUES_MSFILENAME_H_
