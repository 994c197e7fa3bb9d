#include "host/internal/TextArena.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <mutex>
#include <new>

#include "host/internal/SeesEveryBlock.h"

namespace text_arena {
namespace {

#ifdef TARNWELL_SEES_EVERY_BLOCK
const bool kEnabled = false;
#else
const bool kEnabled = true;
#endif

using detail::ClassBlocks;
using detail::kChunk;
using detail::kStep;
using detail::ThreadBlocks;

// A chunk serves one class of one thread. Its memory is touched only as
// its blocks are handed out, so the unused end of a chunk costs address
// space, not memory.
static_assert(kChunk % kStep == 0, "a chunk holds whole blocks");
// The range is committed this much at a time, so that a strict overcommit
// policy counts what is used, not what is reserved.
const std::size_t kCommitStep = 2 << 20;
// Past this much, the range asks for large pages (transparent huge pages,
// where the system allows them) when the program allows them: the texts
// of a large tally spread over many pages (docs/performance.md, "The texts'
// arena"), and comparing keys in random order waits on the translation of
// their addresses. Below it the pages stay
// small, so that the chunks' untouched ends cost no memory.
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

std::mutex claimMutex;
bool reserved = false;      // the range was tried; under claimMutex
std::size_t claimed = 0;    // bytes of chunks handed out; under claimMutex
std::size_t committed = 0;  // bytes made usable; under claimMutex
// Set once a claim failed: the range is full or off for good, and a take
// that finds no kept block goes to the allocator without the lock.
std::atomic<bool> exhausted{false};
std::atomic<bool> largePagesAllowed{false};

// Set once the thread's blocks were ended: its later takes go to the
// allocator and its later gives drop their block.
thread_local bool threadBlocksClosed __attribute__((tls_model("initial-exec"))) = false;

struct ThreadBlocksOwner {
  ~ThreadBlocksOwner() {
    delete detail::threadBlocks;
    detail::threadBlocks = nullptr;
    threadBlocksClosed = true;
  }
};

// The thread's blocks, made on first use; null once the thread has ended
// them, or when there is no memory for them.
ThreadBlocks* Blocks() {
  if (detail::threadBlocks != nullptr) return detail::threadBlocks;
  if (threadBlocksClosed) return nullptr;
  detail::threadBlocks = new (std::nothrow) ThreadBlocks();
  if (detail::threadBlocks != nullptr) {
    thread_local ThreadBlocksOwner owner;
    (void)owner;
  }
  return detail::threadBlocks;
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
    detail::rangeBase.store(reinterpret_cast<std::uintptr_t>(p), std::memory_order_relaxed);
    detail::rangeSize.store(size, std::memory_order_release);
    return;
  }
}

// Gives `blocks` a fresh chunk of class c. False when the range is full,
// or cannot be reserved or committed.
bool Claim(std::size_t c, ClassBlocks& blocks) {
  std::lock_guard<std::mutex> lock(claimMutex);
  if (!reserved) Reserve();
  const std::size_t size = detail::rangeSize.load(std::memory_order_relaxed);
  char* const base = reinterpret_cast<char*>(detail::rangeBase.load(std::memory_order_relaxed));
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
  detail::chunkClass[claimed / kChunk] = static_cast<unsigned char>(c);
  claimed += kChunk;
  blocks.next = chunk;
  blocks.end = chunk + kChunk;
  return true;
}

}  // namespace

namespace detail {

std::atomic<std::uintptr_t> rangeBase{0};
std::atomic<std::size_t> rangeSize{0};
unsigned char chunkClass[kLargestRange / kChunk];
__thread ThreadBlocks* threadBlocks __attribute__((tls_model("initial-exec"))) = nullptr;

void* TakeWithoutBlocks(std::size_t bytes) {
  if (!kEnabled || Blocks() == nullptr) return nullptr;
  return Take(bytes);
}

void* TakeFromNewChunk(std::size_t c, ClassBlocks& blocks) {
  if (exhausted.load(std::memory_order_relaxed) || !Claim(c, blocks)) return nullptr;
  void* block = blocks.next;
  blocks.next += c * kStep;
  return block;
}

void GiveWithoutBlocks(void* block) {
  // A thread that has ended its blocks drops what it gives back.
  if (Blocks() == nullptr) return;
  Give(block);
}

}  // namespace detail

void AllowLargePages(bool allow) { largePagesAllowed.store(allow, std::memory_order_relaxed); }

std::size_t ClaimedBytes() {
  std::lock_guard<std::mutex> lock(claimMutex);
  return claimed;
}

}  // namespace text_arena
