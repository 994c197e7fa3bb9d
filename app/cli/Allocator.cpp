#include "app/cli/Allocator.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/resource.h>

#include <cstdlib>
#include <initializer_list>

#include "host/TextArena.h"

#ifdef TARNWELL_WITH_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

// Whether an environment variable holds one of the words mimalloc reads as
// off.
bool SaysOff(const char* value) {
  for (const char* off : {"0", "false", "no", "off"}) {
    if (strcasecmp(value, off) == 0) return true;
  }
  return false;
}

}  // namespace

#ifdef TARNWELL_WITH_MIMALLOC
namespace {

// Large pages for a large heap: a tally of a million keys spreads its
// nodes and texts over 400 MB, and looking keys up in random order then
// waits on the translation of addresses as much as on the memory; 2 MiB
// pages cut those misses. For a tally of a hundred thousand keys they
// were no faster and took a megabyte or two more, so they are asked for
// only once the process has grown past kLargeHeapKiB (docs/performance.md
// has the figures). The kernel grants them only where transparent huge
// pages are allowed.
const long kLargeHeapKiB = 64 * 1024;

// mimalloc calls this on its slower path, which a busy run takes very
// often; every 4096th time it looks at the process's size (looking every
// 64th time took a third longer for a million keys).
void WatchHeap(bool, unsigned long long heartbeat, void*) {
  if (heartbeat % 4096 != 0) return;
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < kLargeHeapKiB) return;
  mi_option_enable(mi_option_large_os_pages);
  mi_register_deferred_free(nullptr, nullptr);
}

}  // namespace
#endif

void PrepareAllocator() {
  // The texts' arena takes large pages once it is large, unless the user
  // keeps the allocator's off: one switch for both.
  const char* largePages = std::getenv("MIMALLOC_LARGE_OS_PAGES");
  if (largePages != nullptr && SaysOff(largePages)) text_arena::AllowLargePages(false);
#ifdef TARNWELL_WITH_MIMALLOC
  // mimalloc's own environment variables, when set, decide instead.
  if (largePages == nullptr) mi_register_deferred_free(WatchHeap, nullptr);
  // A run frees memory in one phase (the reading, the state's bytes) and
  // takes as much again in the next (the report); memory handed back to
  // the system in between has to be cleared by it again on its reuse. Kept,
  // it cost a million-key run a sixth fewer page faults, and the peak stays
  // where it was: the report reuses what it finds.
  if (std::getenv("MIMALLOC_ALLOW_DECOMMIT") == nullptr) mi_option_disable(mi_option_allow_decommit);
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
