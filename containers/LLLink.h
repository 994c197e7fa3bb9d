#ifndef TARNWELL_CONTAINERS_LLLINK_H_
#define TARNWELL_CONTAINERS_LLLINK_H_

#include <ostream>

#include "containers/Element.h"
#include "containers/Object.h"

// A node of a doubly linked list. It holds its element by value and owns
// it; it does not unlink itself when destroyed, so only the list that holds
// it (or code that has taken it out of one) may delete it.
//
// Nodes are made with `new` and handed to a LinkedList, which owns them from
// then on.
template <class T>
class LLLink : public Object {
 public:
  explicit LLLink(const T& element) : data(element), next(nullptr), prev(nullptr) {}
  LLLink(const LLLink&) = delete;
  LLLink& operator=(const LLLink&) = delete;
  ~LLLink() override = default;

  // Compares the elements; returns -1, 0 or 1.
  int Compare(const Object& other) const override {
    return CompareElements(data, static_cast<const LLLink&>(other).data);
  }

  std::ostream& print(std::ostream& os) const override { return PrintElement(os, data); }

  T data;
  LLLink* next;
  LLLink* prev;
};

#endif  // TARNWELL_CONTAINERS_LLLINK_H_
