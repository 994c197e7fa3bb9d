#ifndef TARNWELL_HOST_STRING_H_
#define TARNWELL_HOST_STRING_H_

#include <cstddef>
#include <cstring>
#include <ostream>

#include "containers/Object.h"
#include "host/Export.h"

class Serialize;

// The host's text: a shared, reference-counted block holding the length,
// the count and the characters. Copies share the block; an operation that
// changes a String (cat, cpy, Left, Right, Assign) changes that String
// alone, copying the block first when it is shared. The empty text has no
// block at all, so making one never allocates.
//
// Texts are byte strings: they may hold any byte, NUL included.
//
// Not thread-safe: the reference count is a plain integer, so a String and
// every copy of it stay on one thread.
class TARNWELL_API String : public Object {
 public:
  // Making, copying and dropping a text are defined here, so that callers
  // in other libraries (the plug-in builds a key per record) inline them,
  // and a literal's length is known when the code is compiled.
  String() : block_(nullptr) {}
  String(const char* text) : block_(nullptr) {  // NOLINT: texts are made from literals everywhere
    if (text != nullptr) Assign(text, static_cast<int>(std::strlen(text)));
  }
  String(const char* chars, int length);
  String(const String& other) : Object(), block_(other.block_) {
    if (block_) ++block_->refs;
  }
  String& operator=(const String& other);
  ~String() override { Release(); }

  // Appends the first n characters of s, all of them when n is negative or
  // larger than s.
  String& cat(const String& s, int n = -1);
  // Appends n bytes from `chars`.
  String& append(const char* chars, int n);
  // Replaces the text by that of s (sharing its block).
  String& cpy(const String& s);
  // Replaces the text by the given bytes, reusing an unshared block that is
  // large enough: the host refills one String per record without
  // allocating.
  String& Assign(const char* chars, int length);

  // Makes room for `capacity` characters, so that appends up to that length
  // do not allocate again; the text stays as it is. A text built from
  // pieces of known length gets its block once.
  String& reserve(int capacity);

  // Keeps, in place, the first / the last n characters (n clamped to
  // 0..length).
  String& Left(int n);
  String& Right(int n);

  // Index of the first c at or after `from`, or -1 when there is none.
  int strchr(char c, int from = 0) const;

  int length() const { return block_ ? block_->length : 0; }
  bool empty() const { return length() == 0; }
  // The characters; not NUL-terminated when the text holds a NUL, and valid
  // until this String changes.
  const char* chars() const { return block_ ? block_->chars : ""; }

  // The value in decimal digits. The texts of small numbers are shared
  // with the thread's other Strings of that number, as copies are.
  static String IntToStr(int value);

  // Negative, 0 or positive by byte order, a shorter prefix first. iCompare
  // ignores ASCII letter case.
  int Compare(const String& other) const;
  int iCompare(const String& other) const;
  int Compare(const Object& other) const override;

  // A bucket index in 0..n-1, well distributed, and the same for the same
  // text and n on every run and machine. REQUIRES: n >= 1.
  static int Hash(const String& s, int n);
  // As Hash, but ASCII letters of either case hash alike.
  static int iHash(const String& s, int n);

  // Writes the text to the stream as its length and its characters.
  Serialize& SaveState(Serialize& stream) const;
  // Reads back what SaveState wrote; throws HostError on a record that is
  // not there or a length that the stream cannot hold.
  Serialize& RestoreState(Serialize& stream);
  // Passes over a text as SaveState wrote it without making it, throwing
  // as RestoreState does; for a reader that only counts.
  static Serialize& SkipState(Serialize& stream);

  // Writes the characters, nothing else.
  std::ostream& print(std::ostream& os) const override;

  // Asks the processor to fetch the text's block, which a walk over many
  // texts is about to read: one cache miss each, otherwise taken in turn.
  void Prefetch() const {
    if (block_) __builtin_prefetch(block_);
  }

  // The number of Strings sharing this text's block (0 for the empty text).
  int ShareCount() const { return block_ ? block_->refs : 0; }

 private:
  // The length, the count and the characters with a closing NUL; the
  // room for more is what the allocator gave the block (see Capacity).
  struct Block {
    int length;
    int refs;
    char chars[1];
  };

  // A block with room for at least `capacity` characters.
  static Block* NewBlock(int capacity);
  // Gives back a block whose last reference was dropped.
  static void Free(Block* block);
  // The characters the block has room for, the closing NUL aside.
  static int Capacity(const Block* block);
  void Release() {
    if (block_ && --block_->refs == 0) Free(block_);
    block_ = nullptr;
  }
  // Makes this String the only owner of a block with room for `capacity`
  // characters, keeping the first `keep` characters.
  void Reserve(int capacity, int keep);
  // A fresh text of the value's decimal digits.
  static String Digits(int value);

  Block* block_;
};

TARNWELL_API bool operator==(const String& a, const String& b);
inline bool operator!=(const String& a, const String& b) { return !(a == b); }

#endif  // TARNWELL_HOST_STRING_H_
