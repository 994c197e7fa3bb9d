// A library for fault tests, preloaded into the program: once a file is
// renamed to the path in TARNWELL_FAIL_AFTER_RENAME_TO, the next one
// allocation through operator new fails with bad_alloc, and every later
// one succeeds. It shows what a run says when memory runs out after its
// page was put in place.

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> failNext{false};

void* Allocate(std::size_t size) {
  if (failNext.exchange(false)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int result = real(from, to);
  const char* watched = std::getenv("TARNWELL_FAIL_AFTER_RENAME_TO");
  if (result == 0 && watched != nullptr && std::strcmp(watched, to) == 0) failNext = true;
  return result;
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
