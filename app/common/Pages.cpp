/*
 * Takes zeroed pages straight from the system and unmaps them when given back; with
 * TARNWELL_SEES_EVERY_BLOCK, operator new and delete serve instead and the block is cleared by
 * hand. Both mapped calls round through Mapped, so Give must get the byte count that Take got.
 */
#include "app/common/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "host/internal/SeesEveryBlock.h"

namespace pages {

#ifdef TARNWELL_SEES_EVERY_BLOCK
void* Take(std::size_t bytes) {
  void* block = ::operator new(bytes == 0 ? 1 : bytes);
  std::memset(block, 0, bytes);
  return block;
}

void Give(void* block, std::size_t) noexcept { ::operator delete(block); }
#else
namespace {

// What a mapping of `bytes` takes: whole pages, none for nothing.
std::size_t Mapped(std::size_t bytes) {
  static const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Nothing still takes a page, since mmap refuses a length of 0; with 4096-byte pages, 4097 bytes
  // take 8192.
  return bytes == 0 ? kPage : (bytes + kPage - 1) / kPage * kPage;
}

}  // namespace

void* Take(std::size_t bytes) {
  const std::size_t size = Mapped(bytes);
  // Rounding up a size near the top of std::size_t wraps to a small one, which would map too
  // little.
  if (size < bytes) throw std::bad_alloc();
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void Give(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) munmap(block, Mapped(bytes));
}
#endif

}  // namespace pages
