#ifndef TARNWELL_CONTAINERS_OBJECT_H_
#define TARNWELL_CONTAINERS_OBJECT_H_

#include <ostream>

// Root of every container, string and value class shared by the host and
// the plug-in. It gives them a virtual destructor, a three-way comparison
// and a text form.
//
// REQUIRES: the argument of Compare is of the same class as the object;
// implementations treat it as their own class without checking.
class Object {
 public:
  virtual ~Object() = default;

  // Negative when this object sorts before `other`, 0 when equal, positive
  // when after.
  virtual int Compare(const Object& other) const = 0;

  // Writes the object's text form and returns the stream.
  virtual std::ostream& print(std::ostream& os) const = 0;
};

// Reduces a three-way comparison result to exactly -1, 0 or 1.
inline int ReduceComparison(int result) { return result > 0 ? 1 : (result < 0 ? -1 : 0); }

#endif  // TARNWELL_CONTAINERS_OBJECT_H_
