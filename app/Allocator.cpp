#include "app/Allocator.h"

#include <dlfcn.h>

#include <cstdlib>

#ifdef TARNWELL_WITH_MIMALLOC
#include <mimalloc.h>
#endif

void PrepareAllocator() {
#ifdef TARNWELL_WITH_MIMALLOC
  // Large pages for the heap: a tally of a million keys spreads its nodes
  // and texts over half a gigabyte, and looking keys up in random order
  // then waits on the translation of addresses as much as on the memory;
  // 2 MiB pages cut those misses (docs/performance.md has the figures).
  // They cost about a megabyte more for a small tally. The kernel grants
  // them only where transparent huge pages are allowed, and the setting
  // is harmless where they are not. mimalloc's own environment variable,
  // when set, still decides.
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr) mi_option_enable(mi_option_large_os_pages);
#endif
}

std::string AllocatorLibrary() {
  void* malloc_ = dlsym(RTLD_DEFAULT, "malloc");
  Dl_info info;
  if (malloc_ == nullptr || dladdr(malloc_, &info) == 0 || info.dli_fname == nullptr) return "unknown";
  const std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool LeaveMemoryAtExit() {
#ifdef TARNWELL_CHECKS_LEAKS
  return false;
#else
  return true;
#endif
}
