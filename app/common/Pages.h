#ifndef TARNWELL_APP_COMMON_PAGES_H_
#define TARNWELL_APP_COMMON_PAGES_H_

#include <cstddef>
#include <memory>
#include <new>

// Memory of its own for the reading stage's large buffers (the batches'
// chunks and lists of lines): pages mapped for them and handed back to the
// system when they are freed. What the reading stage held is then gone
// before the report, the run's largest need, is made, whatever an
// allocator would keep of what it was given back (mimalloc kept most of
// the batches' memory and made the report anew beside it). Builds with
// AddressSanitizer take the allocator's memory instead, so that it sees a
// read past a buffer's end.
namespace pages {

// `bytes` of zeroed memory; throws std::bad_alloc when there is none.
void* Take(std::size_t bytes);
// Hands back what Take gave for the same `bytes`.
void Give(void* block, std::size_t bytes) noexcept;

}  // namespace pages

// Frees what pages::Take gave for `bytes`.
struct PagesDeleter {
  std::size_t bytes = 0;
  void operator()(char* block) const noexcept { pages::Give(block, bytes); }
};
using PageChars = std::unique_ptr<char[], PagesDeleter>;

inline PageChars TakeChars(std::size_t bytes) {
  return PageChars(static_cast<char*>(pages::Take(bytes)), PagesDeleter{bytes});
}

// An allocator for a container whose memory should be the pages' own.
template <typename T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <typename U>
  PageAllocator(const PageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(pages::Take(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { pages::Give(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const PageAllocator<U>&) const noexcept {
    return false;
  }
};

#endif  // TARNWELL_APP_COMMON_PAGES_H_
