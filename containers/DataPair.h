#ifndef TARNWELL_CONTAINERS_DATAPAIR_H_
#define TARNWELL_CONTAINERS_DATAPAIR_H_

#include <ostream>

#include "containers/Element.h"
#include "containers/Object.h"

// A key and a value, compared by the key alone: the entry of every keyed
// table. Copying copies the key (a String key shares its text) and the
// value; a pointer value is copied as a pointer and never owned, so a
// DataPair<CSString, VTExp*> leaves the host's VTExp alone when destroyed.
//
// K must be an Object with a copy constructor; V must be copyable.
template <class K, class V>
class DataPair : public Object {
 public:
  DataPair(const K& key, const V& value) : primary(key), secondary(value) {}
  DataPair(const DataPair& other) : Object(), primary(other.primary), secondary(other.secondary) {}
  DataPair& operator=(const DataPair&) = default;
  ~DataPair() override = default;

  // Compares the keys only: pairs with equal keys and different values are
  // equal. Returns -1, 0 or 1.
  int Compare(const Object& other) const override {
    const DataPair& that = static_cast<const DataPair&>(other);
    return CompareElements(primary, that.primary);
  }

  // Writes key, ":", value and a line end (flushing).
  std::ostream& print(std::ostream& os) const override {
    PrintElement(os, primary);
    os << ":";
    PrintValue(os, secondary);
    return os << std::endl;
  }

  // Sort order by value, highest first: nonzero when `x` belongs after `y`,
  // that is when x's value is the smaller one.
  static int SortBySecondary(DataPair* x, DataPair* y) { return x->secondary < y->secondary ? 1 : 0; }

  K primary;
  V secondary;
};

#endif  // TARNWELL_CONTAINERS_DATAPAIR_H_
