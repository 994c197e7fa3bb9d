#include "app/cli/Allocator.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <initializer_list>

#include "host/internal/TextArena.h"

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

void PrepareAllocator() {
  TellMemoryRunningOutAtTheEnd();
  // Small pages unless the user asks for large ones, for the texts' arena
  // as for the allocator (which reads the same variable itself). A large
  // page spares the lookups of a big tally a few address translations, but
  // it has to come whole from the system's free memory, and where that is
  // handed back to a virtual machine's host (free page reporting, a
  // balloon) each fresh 2 MiB costs the host's faults on all of it: there
  // a million-key run is slower with them than without (docs/performance.md,
  // "The kernel's page zeroing at 1M keys").
  const char* largePages = std::getenv("MIMALLOC_LARGE_OS_PAGES");
  text_arena::AllowLargePages(largePages != nullptr && *largePages != '\0' && !SaysOff(largePages));
#ifdef TARNWELL_WITH_MIMALLOC
  // Freed memory goes back to the system as mimalloc does by default, a
  // short while after it was freed, and a thread that ends gives back at
  // once what it had freed. Each thread allocates from pages of its own,
  // which no other thread reuses: kept for the run, the pages that the
  // lanes' threads freed (a tally's outgrown bucket arrays) stayed resident
  // beside the fresh ones the report then took on the main thread, and the
  // peak was higher by as much (docs/performance.md, "Freed memory given
  // back").
  if (std::getenv("MIMALLOC_ABANDONED_PAGE_DECOMMIT") == nullptr) {
    mi_option_enable(mi_option_abandoned_page_decommit);
  }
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
