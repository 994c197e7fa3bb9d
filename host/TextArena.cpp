#include "host/TextArena.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace text_arena {
namespace {

// GCC names AddressSanitizer with a macro, Clang (the fuzzing builds) as a
// feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWELL_TEXT_ARENA_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TARNWELL_CHECKS_LEAKS)
#define TARNWELL_TEXT_ARENA_OFF 1
#endif

#ifdef TARNWELL_TEXT_ARENA_OFF
const bool kEnabled = false;
#else
const bool kEnabled = true;
#endif

const std::size_t kStep = 4;
// Class c holds blocks of c * kStep bytes; the smallest holds the link
// that a kept block carries.
const std::size_t kClasses = kLargestBlock / kStep + 1;
const std::size_t kSmallestBlock = sizeof(void*);
// A chunk serves one class of one thread. Its memory is touched only as
// its blocks are handed out, so the unused end of a chunk costs address
// space, not memory.
const std::size_t kChunk = 64 << 10;
// The range is committed this much at a time, so that a strict overcommit
// policy counts what is used, not what is reserved.
const std::size_t kCommitStep = 2 << 20;
// Past this much, the range asks for large pages (transparent huge pages,
// where the system allows them), as the allocator does for a large heap:
// the texts of a million keys spread over 130 MB, and comparing keys in
// random order waits on the translation of their addresses. Below it the
// pages stay small, so that the chunks' untouched ends cost no memory.
const std::size_t kLargePagesFrom = 32 << 20;

// The ranges tried, largest first: 16 GiB holds the texts of some hundred
// million keys; a smaller one fills up sooner, and the texts beyond it go
// to the allocator.
#if UINTPTR_MAX > 0xffffffffu
constexpr std::size_t kLargestRange = std::size_t(16) << 30;
const std::size_t kRanges[] = {kLargestRange, std::size_t(1) << 30, std::size_t(64) << 20};
#else
constexpr std::size_t kLargestRange = std::size_t(256) << 20;
const std::size_t kRanges[] = {kLargestRange, std::size_t(64) << 20};
#endif

// Written once, under the mutex, the size after the base: a thread that
// sees a size sees the base too. A thread that holds a block learned of
// the range through the synchronisation that handed it the block.
std::atomic<std::uintptr_t> rangeBase{0};
std::atomic<std::size_t> rangeSize{0};
// The class of each chunk, written before the chunk's first block is
// handed out.
unsigned char chunkClass[kLargestRange / kChunk];

std::mutex claimMutex;
bool reserved = false;       // the range was tried; under claimMutex
std::size_t claimed = 0;     // bytes of chunks handed out; under claimMutex
std::size_t committed = 0;   // bytes made usable; under claimMutex
// Set once a claim failed: the range is full or off for good, and a take
// that finds no kept block goes to the allocator without the lock.
std::atomic<bool> exhausted{false};
std::atomic<bool> largePagesAllowed{true};

// A thread's current chunk and kept blocks of one class.
struct ClassBlocks {
  char* next = nullptr;
  char* end = nullptr;
  void* kept = nullptr;  // a list linked through each block's first bytes
};

struct ThreadBlocks {
  ClassBlocks classes[kClasses];
};

// One word and a byte of thread storage, as for the shared numbers' texts
// (host/String.cpp): the library may be loaded after the program started.
thread_local ThreadBlocks* threadBlocks __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local bool threadBlocksClosed __attribute__((tls_model("initial-exec"))) = false;

struct ThreadBlocksOwner {
  ~ThreadBlocksOwner() {
    delete threadBlocks;
    threadBlocks = nullptr;
    threadBlocksClosed = true;
  }
};

// The thread's blocks, made on first use; null once the thread has ended
// them, or when there is no memory for them.
ThreadBlocks* Blocks() {
  if (threadBlocks != nullptr) return threadBlocks;
  if (threadBlocksClosed) return nullptr;
  threadBlocks = new (std::nothrow) ThreadBlocks();
  if (threadBlocks != nullptr) {
    thread_local ThreadBlocksOwner owner;
    (void)owner;
  }
  return threadBlocks;
}

// The largest range worth reserving: under an address-space limit, an
// eighth of it, so that the rest of the program keeps the room it had.
std::size_t RangeCap() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kLargestRange;
  const rlim_t eighth = limit.rlim_cur / 8;
  return eighth < kLargestRange ? static_cast<std::size_t>(eighth) : kLargestRange;
}

// Reserves the range, inaccessible until committed. Under claimMutex.
void Reserve() {
  reserved = true;
  const std::size_t cap = RangeCap();
  for (std::size_t size : kRanges) {
    if (size > cap) continue;
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    rangeBase.store(reinterpret_cast<std::uintptr_t>(p), std::memory_order_relaxed);
    rangeSize.store(size, std::memory_order_release);
    return;
  }
}

// Gives `blocks` a fresh chunk of class c. False when the range is full,
// or cannot be reserved or committed.
bool Claim(std::size_t c, ClassBlocks& blocks) {
  std::lock_guard<std::mutex> lock(claimMutex);
  if (!reserved) Reserve();
  const std::size_t size = rangeSize.load(std::memory_order_relaxed);
  char* const base = reinterpret_cast<char*>(rangeBase.load(std::memory_order_relaxed));
  if (claimed + kChunk > size) {
    exhausted.store(true, std::memory_order_relaxed);
    return false;
  }
  if (claimed + kChunk > committed) {
    const std::size_t step = committed + kCommitStep <= size ? kCommitStep : size - committed;
    if (mprotect(base + committed, step, PROT_READ | PROT_WRITE) != 0) {
      exhausted.store(true, std::memory_order_relaxed);
      return false;
    }
    committed += step;
    if (committed > kLargePagesFrom && largePagesAllowed.load(std::memory_order_relaxed)) {
      madvise(base + committed - step, step, MADV_HUGEPAGE);
    }
  }
  char* chunk = base + claimed;
  chunkClass[claimed / kChunk] = static_cast<unsigned char>(c);
  claimed += kChunk;
  blocks.next = chunk;
  blocks.end = chunk + kChunk;
  return true;
}

inline std::size_t Offset(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) - rangeBase.load(std::memory_order_relaxed);
}

}  // namespace

void* Take(std::size_t bytes) {
  if (!kEnabled || bytes > kLargestBlock) return nullptr;
  ThreadBlocks* thread = Blocks();
  if (thread == nullptr) return nullptr;
  if (bytes < kSmallestBlock) bytes = kSmallestBlock;
  const std::size_t c = (bytes + kStep - 1) / kStep;
  ClassBlocks& blocks = thread->classes[c];
  if (void* block = blocks.kept) {
    std::memcpy(&blocks.kept, block, sizeof(void*));
    return block;
  }
  const std::size_t size = c * kStep;
  if (static_cast<std::size_t>(blocks.end - blocks.next) < size) {
    if (exhausted.load(std::memory_order_relaxed) || !Claim(c, blocks)) return nullptr;
  }
  void* block = blocks.next;
  blocks.next += size;
  return block;
}

bool Holds(const void* block) {
  const std::size_t size = rangeSize.load(std::memory_order_acquire);
  return size != 0 && Offset(block) < size;
}

std::size_t Room(const void* block) {
  return chunkClass[Offset(block) / kChunk] * kStep;
}

void Give(void* block) {
  ThreadBlocks* thread = Blocks();
  // A thread that has ended its blocks drops what it gives back.
  if (thread == nullptr) return;
  ClassBlocks& blocks = thread->classes[chunkClass[Offset(block) / kChunk]];
  std::memcpy(block, &blocks.kept, sizeof(void*));
  blocks.kept = block;
}

void AllowLargePages(bool allow) { largePagesAllowed.store(allow, std::memory_order_relaxed); }

std::size_t ClaimedBytes() {
  std::lock_guard<std::mutex> lock(claimMutex);
  return claimed;
}

}  // namespace text_arena
