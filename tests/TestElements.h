/*
 * Gives the container tests a way to turn a String into a std::string, to check a linked list's
 * structure and to append to it. The check returns an assertion result that names the first broken
 * rule, so a failing test says what is wrong with the list.
 */
#ifndef TARNWELL_TESTS_TESTELEMENTS_H_
#define TARNWELL_TESTS_TESTELEMENTS_H_

#include <string>
#include <vector>

#include "containers/LinkedList.h"
#include "host/String.h"

// Helpers shared by the container tests.

inline std::string Text(const String& s) { return std::string(s.chars(), s.length()); }

// Checks the list invariants: links both ways, count, head and tail ends.
template <class T>
::testing::AssertionResult IsSound(const LinkedList<T>& list) {
  if ((list.head == nullptr) != (list.tail == nullptr)) {
    return ::testing::AssertionFailure() << "head and tail disagree";
  }
  if (list.head && list.head->prev) return ::testing::AssertionFailure() << "head has a prev";
  if (list.tail && list.tail->next) return ::testing::AssertionFailure() << "tail has a next";
  int seen = 0;
  const LLLink<T>* last = nullptr;
  for (const LLLink<T>* n = list.head; n != nullptr; n = n->next) {
    if (n->prev != last) return ::testing::AssertionFailure() << "broken prev at " << seen;
    last = n;
    // Stopping as soon as the count is passed also ends the walk if the links form a ring: with a
    // count of 2, a third step fails.
    if (++seen > list.count) return ::testing::AssertionFailure() << "more nodes than count";
  }
  if (seen != list.count) return ::testing::AssertionFailure() << "count " << list.count << ", nodes " << seen;
  if (last != list.tail) return ::testing::AssertionFailure() << "walk does not end at tail";
  return ::testing::AssertionSuccess();
}

// The returned pointer lets a test refer to this node later, after more have been added.
template <class T>
LLLink<T>* Add(LinkedList<T>& list, const T& element) {
  LLLink<T>* node = new LLLink<T>(element);
  list.AddToTail(node);
  return node;
}

#endif  // TARNWELL_TESTS_TESTELEMENTS_H_
