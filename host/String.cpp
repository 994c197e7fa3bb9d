#include "host/String.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

#include "host/HostError.h"
#include "host/LittleEndian.h"
#include "host/Serialize.h"
#include "host/internal/TextArena.h"

namespace {

// Tags of the two records that hold a saved text.
const unsigned char kTextLengthTag = 2;
const unsigned char kTextCharsTag = 3;

// A saved text's length, checked against what is left of the stream.
std::int32_t ReadLength(Serialize& stream) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  const std::size_t at = stream.Offset();
  stream.Read(kTextLengthTag, bytes, 4);
  const std::int32_t len = static_cast<std::int32_t>(little_endian::Load32(bytes));
  if (len < 0 || static_cast<std::size_t>(len) > stream.Remaining()) {
    throw HostError("state stream at offset " + std::to_string(at) + ": text length " + std::to_string(len) +
                    " does not fit in the " + std::to_string(stream.Remaining()) + " bytes left");
  }
  return len;
}

inline unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Reads eight bytes as a little-endian word, whatever the machine's order,
// so that the hash is the same everywhere.
template <bool kFold>
inline std::uint64_t Word(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | (kFold ? FoldCase(p[i]) : p[i]);
  return w;
}

// The same word with one load where the machine is little-endian.
template <>
inline std::uint64_t Word<false>(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

template <bool kFold>
std::uint64_t HashBytes(const unsigned char* p, std::size_t n) {
  const std::uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  std::uint64_t h = 0x243f6a8885a308d3ULL ^ (n * kMul);
  while (n >= 8) {
    h = (h ^ Word<kFold>(p)) * kMul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  for (std::size_t i = n; i > 0; --i) tail = (tail << 8) | (kFold ? FoldCase(p[i - 1]) : p[i - 1]);
  h = (h ^ tail) * kMul;
  return Mix(h);
}

// Blocks of short texts come from the text arena, in classes 4 bytes
// apart, and one given back serves the thread's next text of its class:
// building a key makes and drops a few short texts per record. Longer
// texts, and all texts where the arena is off, come from the allocator.
//
// A block's room is its class's size, or what the allocator says it is
// (malloc_usable_size), so the block needs no word of its own for it and
// the text may use whatever the class gives beyond the request.
//
// Every block has room for at least this many bytes: the header and a few
// characters, so that a status grows by its TAB without a new block.
const std::size_t kSmallestBlock = 16;

// The texts of the numbers below this are kept, one of each, and shared
// by every IntToStr of that number on the thread: a report's hit counts
// and a record's status are mostly small numbers, and a million rows of
// "1" then take one block, not a million.
const int kSharedNumbers = 1024;

// Each thread reaches its numbers through one word of thread storage with
// no guard, so the common case costs a load; they are made on the
// thread's first IntToStr of a small number and freed by a guarded object
// when the thread ends. Keeping the thread storage to a word and a byte
// leaves room for the library in the static block even when a program
// loads it late.
thread_local String* sharedNumbers __attribute__((tls_model("initial-exec"))) = nullptr;
// Set once the thread's numbers were freed: later ones are made afresh.
thread_local bool sharedNumbersClosed __attribute__((tls_model("initial-exec"))) = false;

struct SharedNumbersOwner {
  ~SharedNumbersOwner() {
    delete[] sharedNumbers;
    sharedNumbers = nullptr;
    sharedNumbersClosed = true;
  }
};

// At least `bytes` of memory. Throws std::bad_alloc when there is none.
inline void* AllocateBlock(std::size_t bytes) {
  if (bytes < kSmallestBlock) bytes = kSmallestBlock;
  if (void* block = text_arena::Take(bytes)) return block;
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

inline void FreeBlock(void* block) {
  if (text_arena::Holds(block)) {
    text_arena::Give(block);
  } else {
    std::free(block);
  }
}

// The thread's shared numbers, made when first asked for; null when the
// thread is ending or there is no memory for them.
String* SharedNumbers() {
  if (sharedNumbers != nullptr || sharedNumbersClosed) return sharedNumbers;
  sharedNumbers = new (std::nothrow) String[kSharedNumbers];
  if (sharedNumbers != nullptr) {
    thread_local SharedNumbersOwner owner;
    (void)owner;
  }
  return sharedNumbers;
}

// Maps the hash's high 32 bits onto 0..n-1 by a multiplication: a 64-bit
// division here was dearer than hashing the whole text (docs/performance.md,
// "The bucket index").
int Reduce(std::uint64_t h, int n) { return static_cast<int>(((h >> 32) * static_cast<std::uint64_t>(n)) >> 32); }

}  // namespace

String::String(const char* chars, int length) : block_(nullptr) { Assign(chars, length); }

String& String::operator=(const String& other) { return cpy(other); }

int String::Capacity(const Block* block) {
  const std::size_t bytes =
      text_arena::Holds(block) ? text_arena::Room(block) : malloc_usable_size(const_cast<Block*>(block));
  const std::size_t room = bytes - offsetof(Block, chars) - 1;
  return room > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(room);
}

String::Block* String::NewBlock(int capacity) {
  // The room beyond the request that the allocator's size class gives is
  // the text's to use: a key that grows by a few bytes, as "404" does by
  // its TAB, then needs no second block.
  Block* block = static_cast<Block*>(AllocateBlock(offsetof(Block, chars) + static_cast<std::size_t>(capacity) + 1));
  block->length = 0;
  block->refs = 1;
  block->chars[0] = '\0';
  return block;
}

void String::Free(Block* block) { FreeBlock(block); }

void String::Reserve(int capacity, int keep) {
  // A block already holding that many characters has the room without
  // asking the allocator.
  if (block_ && block_->refs == 1 && (block_->length >= capacity || Capacity(block_) >= capacity)) return;
  Block* fresh = NewBlock(capacity);
  if (keep > 0) std::memcpy(fresh->chars, block_->chars, static_cast<std::size_t>(keep));
  fresh->length = keep;
  fresh->chars[keep] = '\0';
  Release();
  block_ = fresh;
}

String& String::reserve(int capacity) {
  if (capacity > length()) Reserve(capacity, length());
  return *this;
}

String& String::Assign(const char* chars, int length) {
  if (length <= 0) {
    Release();
    return *this;
  }
  Reserve(length, 0);
  std::memmove(block_->chars, chars, static_cast<std::size_t>(length));
  block_->length = length;
  block_->chars[length] = '\0';
  return *this;
}

String& String::cat(const String& s, int n) {
  const int add = (n < 0 || n > s.length()) ? s.length() : n;
  const String keep(s);  // s may share this String's block
  return append(keep.chars(), add);
}

String& String::append(const char* bytes, int add) {
  if (add <= 0) return *this;
  const int old = length();
  if (add > INT_MAX - old) throw std::bad_alloc();
  const int wanted = old + add;
  // Every block has room for the few characters of its smallest size,
  // so a short key ("404" and its TAB) grows without asking for its room.
  const int leastRoom = static_cast<int>(kSmallestBlock - offsetof(Block, chars) - 1);
  if (!(block_ && block_->refs == 1 && (wanted <= leastRoom || Capacity(block_) >= wanted))) {
    // Grow geometrically so that repeated appends stay linear.
    const int roomy = old > INT_MAX / 2 ? wanted : (wanted > 2 * old ? wanted : 2 * old);
    String hold;  // keeps the old block alive when the bytes live in it
    if (block_ && bytes >= block_->chars && bytes < block_->chars + old) hold = *this;
    Reserve(roomy, old);
    std::memcpy(block_->chars + old, bytes, static_cast<std::size_t>(add));
  } else {
    std::memmove(block_->chars + old, bytes, static_cast<std::size_t>(add));
  }
  block_->length = wanted;
  block_->chars[wanted] = '\0';
  return *this;
}

String& String::cpy(const String& s) {
  if (s.block_ == block_) return *this;
  Block* shared = s.block_;
  if (shared) ++shared->refs;
  Release();
  block_ = shared;
  return *this;
}

String& String::Left(int n) {
  if (n <= 0) return Assign(nullptr, 0);
  if (n >= length()) return *this;
  if (block_->refs == 1) {
    block_->length = n;
    block_->chars[n] = '\0';
    return *this;
  }
  return Assign(String(*this).chars(), n);
}

String& String::Right(int n) {
  if (n <= 0) return Assign(nullptr, 0);
  const int len = length();
  if (n >= len) return *this;
  const String keep(*this);
  return Assign(keep.chars() + (len - n), n);
}

int String::strchr(char c, int from) const {
  const int len = length();
  if (from < 0) from = 0;
  if (from >= len) return -1;
  const void* hit = std::memchr(block_->chars + from, c, static_cast<std::size_t>(len - from));
  return hit ? static_cast<int>(static_cast<const char*>(hit) - block_->chars) : -1;
}

String String::IntToStr(int value) {
  if (value >= 0 && value < kSharedNumbers) {
    if (String* numbers = SharedNumbers()) {
      String& kept = numbers[value];
      if (kept.empty()) kept = Digits(value);
      return kept;
    }
  }
  return Digits(value);
}

String String::Digits(int value) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* p = end;
  // Work on the unsigned magnitude so that INT_MIN needs no special case.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return String(p, static_cast<int>(end - p));
}

int String::Compare(const String& other) const {
  if (block_ == other.block_) return 0;
  const int a = length();
  const int b = other.length();
  const int common = a < b ? a : b;
  const int byBytes = common > 0 ? std::memcmp(chars(), other.chars(), static_cast<std::size_t>(common)) : 0;
  if (byBytes != 0) return byBytes;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int String::iCompare(const String& other) const {
  const int a = length();
  const int b = other.length();
  const int common = a < b ? a : b;
  const unsigned char* x = reinterpret_cast<const unsigned char*>(chars());
  const unsigned char* y = reinterpret_cast<const unsigned char*>(other.chars());
  for (int i = 0; i < common; ++i) {
    const int d = FoldCase(x[i]) - FoldCase(y[i]);
    if (d != 0) return d;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

int String::Compare(const Object& other) const { return Compare(static_cast<const String&>(other)); }

int String::Hash(const String& s, int n) {
  return Reduce(
      HashBytes<false>(reinterpret_cast<const unsigned char*>(s.chars()), static_cast<std::size_t>(s.length())), n);
}

int String::iHash(const String& s, int n) {
  return Reduce(
      HashBytes<true>(reinterpret_cast<const unsigned char*>(s.chars()), static_cast<std::size_t>(s.length())), n);
}

Serialize& String::SaveState(Serialize& stream) const {
  unsigned char len[4];
  little_endian::Store32(len, static_cast<std::uint32_t>(length()));
  stream.Write(kTextLengthTag, len, 4);
  stream.Write(kTextCharsTag, chars(), static_cast<unsigned>(length()));
  return stream;
}

Serialize& String::RestoreState(Serialize& stream) {
  const std::int32_t len = ReadLength(stream);
  String text;
  if (len > 0) {
    text.Reserve(len, 0);
    stream.Read(kTextCharsTag, text.block_->chars, static_cast<unsigned>(len));
    text.block_->length = len;
    text.block_->chars[len] = '\0';
  } else {
    stream.Read(kTextCharsTag, nullptr, 0);
  }
  cpy(text);
  return stream;
}

Serialize& String::SkipState(Serialize& stream) {
  stream.Skip(kTextCharsTag, static_cast<unsigned>(ReadLength(stream)));
  return stream;
}

std::ostream& String::print(std::ostream& os) const { return os.write(chars(), length()); }

bool operator==(const String& a, const String& b) { return a.Compare(b) == 0; }
