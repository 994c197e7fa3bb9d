#ifndef TARNWELL_CONTAINERS_LINKEDLIST_H_
#define TARNWELL_CONTAINERS_LINKEDLIST_H_

#include <ostream>

#include "containers/Element.h"
#include "containers/LLLink.h"
#include "containers/Object.h"

// Sort order given by an element's own Compare, ascending: nonzero when `x`
// belongs after `y`.
template <class T>
int DefaultCompare(T* x, T* y) {
  return x->Compare(*y) > 0 ? 1 : 0;
}

// A doubly linked list that owns its nodes. No operation allocates: callers
// make the nodes with `new` and hand them over.
//
// Invariants between operations: head is null exactly when tail is null,
// and then count is 0; head->prev and tail->next are null; following next
// from head visits count nodes and ends at tail; a node is in one list at
// most.
//
// Not thread-safe: nodes hold Strings whose reference counts are plain
// integers, so a list and the texts it shares stay on one thread.
template <class T>
class LinkedList : public Object {
 public:
  // Answers whether its first argument belongs after its second.
  typedef int (*CompareFunction)(T*, T*);

  LinkedList() : head(nullptr), tail(nullptr), count(0) {}
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  ~LinkedList() override { ClearList(); }

  // REQUIRES: node was made with new and is in no list. Takes ownership.
  void AddToHead(LLLink<T>* node) {
    if (head == nullptr) {
      head = tail = node;
      node->next = nullptr;
      node->prev = nullptr;
    } else {
      node->prev = nullptr;
      node->next = head;
      head->prev = node;
      head = node;
    }
    ++count;
  }

  // REQUIRES: node was made with new and is in no list. Takes ownership.
  void AddToTail(LLLink<T>* node) {
    if (tail == nullptr) {
      AddToHead(node);
      return;
    }
    node->next = nullptr;
    node->prev = tail;
    tail->next = node;
    tail = node;
    ++count;
  }

  // The first node from the head whose element equals `probe`, or null.
  // The element's comparison runs with `probe` as its argument.
  LLLink<T>* SearchList(const T& probe) const {
    LLLink<T>* node = head;
    while (node != nullptr && CompareElements(node->data, probe) != 0) {
      node = node->next;
    }
    return node;
  }

  // Unlinks and destroys every node equal to `probe`. Returns 0 when at
  // least one node was removed and 1 when none was.
  // REQUIRES: probe is not a node of this list.
  int RemoveMatchingNodes(const LLLink<T>& probe) {
    int result = 1;
    LLLink<T>* node = head;
    while (node != nullptr) {
      LLLink<T>* following = node->next;
      if (node->Compare(probe) == 0) {
        UnlinkNode(node);
        delete node;
        result = 0;
      }
      node = following;
    }
    return result;
  }

  // Destroys every node, from the head. The list stays usable.
  void ClearList() {
    while (head != nullptr) {
      LLLink<T>* node = head;
      UnlinkNode(node);
      delete node;
    }
  }

  // Sorts in place by merge sort; without a function, by DefaultCompare.
  // Elements that compare equal end in the reverse of their input order.
  void Sort(CompareFunction compare = nullptr) { MergeSort(*this, compare != nullptr ? compare : &DefaultCompare<T>); }

  // Sorts `list` in place, relinking its nodes: no element is copied and
  // nothing is allocated. The list this is called on plays no other part.
  // REQUIRES: compare is not null; list.count is correct.
  void MergeSort(LinkedList& list, CompareFunction compare) {
    if (list.count <= 1) return;
    LinkedList first;
    LinkedList second;
    list.SplitInto(first, second);
    MergeSort(first, compare);
    MergeSort(second, compare);
    while (first.head != nullptr && second.head != nullptr) {
      // A tie takes the second sub-list's element first.
      if (compare(&second.head->data, &first.head->data) != 0) {
        list.MoveHeadFrom(first);
      } else {
        list.MoveHeadFrom(second);
      }
    }
    while (first.head != nullptr) list.MoveHeadFrom(first);
    while (second.head != nullptr) list.MoveHeadFrom(second);
  }

  // Compares the first elements of the two lists; 0 when either is empty.
  int Compare(const Object& other) const override {
    const LinkedList& that = static_cast<const LinkedList&>(other);
    if (head == nullptr || that.head == nullptr) return 0;
    return CompareElements(head->data, that.head->data);
  }

  // Writes every element from head to tail, with no separators.
  std::ostream& print(std::ostream& os) const override {
    for (LLLink<T>* node = head; node != nullptr; node = node->next) {
      PrintElement(os, node->data);
    }
    return os;
  }

  // Detaches `node` from this list and decrements count; destroys nothing.
  // The node keeps its stale links until it is linked again.
  // REQUIRES: node is in this list.
  void UnlinkNode(LLLink<T>* node) {
    if (node == head) head = node->next;
    if (node == tail) tail = node->prev;
    if (node->next != nullptr) node->next->prev = node->prev;
    if (node->prev != nullptr) node->prev->next = node->next;
    --count;
  }

  LLLink<T>* head;
  LLLink<T>* tail;
  int count;

 private:
  // Moves the first count / 2 nodes, in their order, to `first` and the
  // rest to `second`, leaving this list empty: what moving them one head at
  // a time would leave, by cutting the chain once instead of relinking
  // every node. A sort splits every sub-list again, so this is half of its
  // node moves. REQUIRES: count >= 2; both lists empty.
  void SplitInto(LinkedList& first, LinkedList& second) {
    const int half = count / 2;
    LLLink<T>* last = head;
    for (int i = 1; i < half; ++i) last = last->next;
    first.head = head;
    first.tail = last;
    first.count = half;
    second.head = last->next;
    second.tail = tail;
    second.count = count - half;
    last->next = nullptr;
    second.head->prev = nullptr;
    head = tail = nullptr;
    count = 0;
  }

  // Moves the head node of `source` to the tail of this list.
  void MoveHeadFrom(LinkedList& source) {
    LLLink<T>* node = source.head;
    source.UnlinkNode(node);
    AddToTail(node);
  }
};

#endif  // TARNWELL_CONTAINERS_LINKEDLIST_H_
