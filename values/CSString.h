#ifndef TARNWELL_VALUES_CSSTRING_H_
#define TARNWELL_VALUES_CSSTRING_H_

#include "host/Export.h"
#include "host/String.h"

// The key of the host's parameter table: a String whose comparison ignores
// ASCII letter case, so that Filter, filter and FILTER are one key. It adds
// no fields; a CSString stands wherever a String is expected.
class TARNWELL_API CSString : public String {
 public:
  CSString(const char* text) : String(text) {}  // NOLINT: keys come from literals
  explicit CSString(const String& text) : String(text) {}
  CSString(const CSString& other) = default;
  CSString& operator=(const CSString& other) = default;
  ~CSString() override = default;

  // String::iCompare of this text with other's; the result is not reduced.
  int Compare(const Object& other) const override;

  // The hash for tables with CSString keys: keys that differ only in letter
  // case get the same bucket, as a lookup searches one bucket only.
  static int Hash(const CSString& key, int n) { return String::iHash(key, n); }
};

#endif  // TARNWELL_VALUES_CSSTRING_H_
