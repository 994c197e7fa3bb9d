#ifndef TARNWELL_VALUES_FILTERHANDLE_H_
#define TARNWELL_VALUES_FILTERHANDLE_H_

#include <ostream>

#include "containers/Object.h"
#include "host/Export.h"
#include "host/String.h"

class Filter;

// The filter of a page plug-in: one of the host's Filter objects, or none,
// together with a parameter text of its own that stands for the filter
// when there is none.
//
// While filterObject is set the handle holds one reference to it and gives
// it back with DeleteRef when destroyed; the Filter itself belongs to the
// host. Copies share the filter, each holding a reference of its own.
class TARNWELL_API FilterHandle : public Object {
 public:
  FilterHandle() : filterObject(nullptr) {}
  // A handle without a filter whose parameter text is `text`.
  explicit FilterHandle(const String& text) : filterObject(nullptr), paramText(text) {}
  // Takes a new reference to `filter` (which may be null).
  explicit FilterHandle(Filter* filter);
  FilterHandle(const FilterHandle& other);
  FilterHandle& operator=(const FilterHandle& other);
  ~FilterHandle() override;

  // The filter's parameter text when there is a filter, else paramText.
  String ToParamStr() const;

  // String::Compare of the two parameter texts; the result is not reduced.
  int Compare(const Object& other) const override;
  // Writes "Filter: ", the parameter text and a line end (flushing).
  std::ostream& print(std::ostream& os) const override;

  Filter* filterObject;
  String paramText;
};

#endif  // TARNWELL_VALUES_FILTERHANDLE_H_
