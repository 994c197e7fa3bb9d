#ifndef TARNWELL_HOST_TEXTARENA_H_
#define TARNWELL_HOST_TEXTARENA_H_

#include <cstddef>

// Memory for the blocks of short texts, in classes 4 bytes apart.
//
// A tally's keys and a report's rows are mostly 20 to 200 bytes long, and
// the allocators' classes for such sizes lie 8 to 32 bytes apart: on a log
// of a million keys, a key and its row lost 16 bytes to rounding, and more
// to the allocator's partly filled pages. Here every block of a class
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
namespace text_arena {

// Blocks of up to this many bytes come from the arena.
const std::size_t kLargestBlock = 256;

// A block of at least `bytes`, aligned to 4 bytes, or null when the arena
// is off or full, or `bytes` is more than kLargestBlock.
void* Take(std::size_t bytes);

// Whether `block` came from Take.
bool Holds(const void* block);

// The bytes that a block from Take has room for: its class's size.
std::size_t Room(const void* block);

// Takes a block back. REQUIRES: Holds(block); no other use of it follows.
void Give(void* block);

// The bytes of chunks handed out so far, over every thread.
std::size_t ClaimedBytes();

// Whether the range asks for large pages once it is large (the default);
// the program turns them off where its user turns the allocator's off.
void AllowLargePages(bool allow);

}  // namespace text_arena

#endif  // TARNWELL_HOST_TEXTARENA_H_
