#include "values/FilterHandle.h"

#include "host/Filter.h"

FilterHandle::FilterHandle(Filter* filter) : filterObject(filter) {
  if (filterObject) filterObject->AddRef();
}

FilterHandle::FilterHandle(const FilterHandle& other)
    : Object(), filterObject(other.filterObject), paramText(other.paramText) {
  if (filterObject) filterObject->AddRef();
}

FilterHandle& FilterHandle::operator=(const FilterHandle& other) {
  // Adding before releasing keeps the count above zero when both handles share one filter,
  // self-assignment included.
  if (other.filterObject) other.filterObject->AddRef();
  if (filterObject) filterObject->DeleteRef();
  filterObject = other.filterObject;
  paramText = other.paramText;
  return *this;
}

FilterHandle::~FilterHandle() {
  if (filterObject) filterObject->DeleteRef();
}

String FilterHandle::ToParamStr() const { return filterObject ? filterObject->ToParamStr() : paramText; }

int FilterHandle::Compare(const Object& other) const {
  // other must be a FilterHandle. A handle with a filter equals one without when their texts
  // match.
  const String right = static_cast<const FilterHandle&>(other).ToParamStr();
  const String left = ToParamStr();
  return left.Compare(right);
}

std::ostream& FilterHandle::print(std::ostream& os) const {
  std::ostream& written = os << "Filter: ";
  const String text = ToParamStr();
  return text.print(written) << std::endl;
}
