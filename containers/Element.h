#ifndef TARNWELL_CONTAINERS_ELEMENT_H_
#define TARNWELL_CONTAINERS_ELEMENT_H_

#include <cstdint>
#include <ostream>
#include <type_traits>

#include "containers/Object.h"

// How the containers compare and print the elements they hold. An element is
// either an Object (compared and printed through its own virtual operations)
// or a pointer, which is the element itself: it is compared by its address
// as an unsigned number of the machine's width and printed as the stream
// prints a pointer. What a pointer element points to is never touched.

template <class T>
int CompareElements(const T& a, const T& b) {
  if constexpr (std::is_pointer_v<T>) {
    const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t y = reinterpret_cast<std::uintptr_t>(b);
    return x > y ? 1 : (x < y ? -1 : 0);
  } else {
    static_assert(std::is_base_of_v<Object, T>, "container elements are Objects or pointers");
    return ReduceComparison(a.Compare(b));
  }
}

template <class T>
std::ostream& PrintElement(std::ostream& os, const T& element) {
  if constexpr (std::is_pointer_v<T>) {
    return os << static_cast<const void*>(element);
  } else {
    return element.print(os);
  }
}

// Writes the value of a pair. Values are written as the stream writes them;
// a value type with a text form of its own (the host's VTExp*) provides a
// non-template overload of this function, found when the pair is printed.
template <class V>
std::ostream& PrintValue(std::ostream& os, const V& value) {
  return os << value;
}

#endif  // TARNWELL_CONTAINERS_ELEMENT_H_
