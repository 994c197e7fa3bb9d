#include "values/CSString.h"

int CSString::Compare(const Object& other) const { return iCompare(static_cast<const String&>(other)); }
