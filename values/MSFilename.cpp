/*
 * Comparing and printing both delegate to fileName; other must be an MSFilename.
 */
#include "values/MSFilename.h"

int MSFilename::Compare(const Object& other) const {
  return fileName.Compare(static_cast<const MSFilename&>(other).fileName);
}

std::ostream& MSFilename::print(std::ostream& os) const { return fileName.print(os); }
