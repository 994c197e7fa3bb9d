#ifndef TARNWELL_HOST_FILTER_H_
#define TARNWELL_HOST_FILTER_H_

#include "host/Export.h"
#include "host/String.h"

class AccessFormatPlugin;

// A host filter that decides which access records an instance sees. It is
// reference counted: it is made with one reference, each FilterHandle that
// holds it takes one more, and DeleteRef deletes it when the last one goes.
// The base filter accepts every record; the host program's filters derive
// from it.
//
// Not thread-safe: the count is a plain integer.
class TARNWELL_API Filter {
 public:
  explicit Filter(const String& paramText) : paramText_(paramText), refs_(1) {}
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // The filter's parameter text: the text it was configured with.
  virtual String ToParamStr() const { return paramText_; }
  // Whether the record passes the filter.
  virtual bool Accepts(AccessFormatPlugin& record) const;

  void AddRef() { ++refs_; }
  // Drops one reference; deletes the filter when it was the last.
  void DeleteRef() {
    if (--refs_ == 0) delete this;
  }
  int RefCount() const { return refs_; }

 protected:
  virtual ~Filter() = default;

 private:
  String paramText_;
  int refs_;
};

#endif  // TARNWELL_HOST_FILTER_H_
