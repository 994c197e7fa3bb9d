#ifndef TARNWELL_HOST_INTERNAL_TEXTARENA_H_
#define TARNWELL_HOST_INTERNAL_TEXTARENA_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/internal/ProgramApi.h"

// Memory for the blocks of short texts, in classes 4 bytes apart.
//
// A tally's keys and a report's rows are mostly 20 to 200 bytes long, and
// the allocators' classes for such sizes lie 8 to 32 bytes apart: a key and
// its row lost bytes to rounding, and more to the allocator's partly filled
// pages (docs/performance.md, "The texts' arena"). Here every block of a class
// is carved from a chunk of that class, and the chunks from one range of
// address space reserved at the first use, so a block needs no header: its
// class is its chunk's, known from its address.
//
// A block given back is kept for the next block of its class on the thread
// that gave it back; any thread may give back any block. Chunks are never
// returned: the memory of a block given back serves its class until the
// process ends. A thread's kept blocks are dropped when it ends.
//
// Off where the range cannot be reserved or committed (an address-space
// limit, strict overcommit), and in builds with AddressSanitizer or leak
// checks, which must see every block on its own: Take then answers null
// and the caller uses the allocator.
//
// Taking, giving back and asking about a block are inline: a record's key
// makes and drops a few texts, and a call for each was a good share of the
// record's time (docs/performance.md, "The texts' arena"). They read the
// arena's state below, which only host/internal/TextArena.cpp changes.
namespace text_arena {

// Blocks of up to this many bytes come from the arena.
const std::size_t kLargestBlock = 256;

namespace detail {

const std::size_t kStep = 4;
const std::size_t kClasses = kLargestBlock / kStep + 1;
// The smallest class holds the link that a kept block carries.
const std::size_t kSmallestBlock = sizeof(void*);
const std::size_t kChunk = 64 << 10;

// A thread's current chunk and kept blocks of one class.
struct ClassBlocks {
  char* next = nullptr;
  char* end = nullptr;
  void* kept = nullptr;  // a list linked through each block's first bytes
};

struct ThreadBlocks {
  ClassBlocks classes[kClasses];
};

// The range: written once, the size after the base, so a thread that sees
// a size sees the base too. A thread that holds a block learned of the
// range through the synchronisation that handed it the block.
extern std::atomic<std::uintptr_t> rangeBase;
extern std::atomic<std::size_t> rangeSize;
// The class of each chunk of the range, written before the chunk's first
// block is handed out.
extern unsigned char chunkClass[];
// The calling thread's blocks; null until its first take or give, and
// once the thread has ended them. One word of thread storage, as for the
// shared numbers' texts (host/String.cpp): the library may be loaded after
// the program started.
extern __thread ThreadBlocks* threadBlocks __attribute__((tls_model("initial-exec")));

// The ways out of the inline paths: the thread's first use, and a class
// whose chunk is used up.
void* TakeWithoutBlocks(std::size_t bytes);
void* TakeFromNewChunk(std::size_t c, ClassBlocks& blocks);
void GiveWithoutBlocks(void* block);

inline std::size_t Offset(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) - rangeBase.load(std::memory_order_relaxed);
}

inline void Push(ClassBlocks& blocks, void* block) {
  std::memcpy(block, &blocks.kept, sizeof(void*));
  blocks.kept = block;
}

}  // namespace detail

// A block of at least `bytes`, aligned to 4 bytes, or null when the arena
// is off or full, or `bytes` is more than kLargestBlock.
inline void* Take(std::size_t bytes) {
  if (bytes > kLargestBlock) return nullptr;
  detail::ThreadBlocks* thread = detail::threadBlocks;
  if (thread == nullptr) return detail::TakeWithoutBlocks(bytes);
  if (bytes < detail::kSmallestBlock) bytes = detail::kSmallestBlock;
  const std::size_t c = (bytes + detail::kStep - 1) / detail::kStep;
  detail::ClassBlocks& blocks = thread->classes[c];
  if (void* block = blocks.kept) {
    std::memcpy(&blocks.kept, block, sizeof(void*));
    return block;
  }
  const std::size_t size = c * detail::kStep;
  if (static_cast<std::size_t>(blocks.end - blocks.next) < size) return detail::TakeFromNewChunk(c, blocks);
  void* block = blocks.next;
  blocks.next += size;
  return block;
}

// Whether `block` came from Take.
inline bool Holds(const void* block) {
  const std::size_t size = detail::rangeSize.load(std::memory_order_acquire);
  return size != 0 && detail::Offset(block) < size;
}

// The bytes that a block from Take has room for: its class's size.
inline std::size_t Room(const void* block) {
  return detail::chunkClass[detail::Offset(block) / detail::kChunk] * detail::kStep;
}

// Takes a block back. REQUIRES: Holds(block); no other use of it follows.
inline void Give(void* block) {
  detail::ThreadBlocks* thread = detail::threadBlocks;
  if (thread == nullptr) {
    detail::GiveWithoutBlocks(block);
    return;
  }
  detail::Push(thread->classes[detail::chunkClass[detail::Offset(block) / detail::kChunk]], block);
}

// The bytes of chunks handed out so far, over every thread.
TARNWELL_PROGRAM_API std::size_t ClaimedBytes();

// Whether the range asks for large pages once it is large (not by
// default); the program allows them where its user asks the allocator for
// them.
TARNWELL_PROGRAM_API void AllowLargePages(bool allow);

}  // namespace text_arena

#endif  // TARNWELL_HOST_INTERNAL_TEXTARENA_H_
