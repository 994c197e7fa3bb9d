// The program's operator new, where mimalloc is its allocator.
//
// mimalloc's library replaces operator new for the whole process, but the
// one Debian ships cannot see the C++ new-handler (its lookup of it is
// bound inside the library and always finds none), and without one it
// aborts on memory that runs out, where the standard's operator new throws
// std::bad_alloc. A run that aborted said nothing, and its exit status
// (134) told a caller nothing either. Defined here, in the program itself,
// these come first for every part of the process (the plug-in module and
// the C++ runtime too), take their memory from mimalloc and fail as the
// standard says: the new-handler first, then bad_alloc, which each stage of
// a run turns into its message. The delete operators stay mimalloc's, which
// free what mi_malloc gave.

#include "app/cli/Allocator.h"

#ifdef TARNWELL_WITH_MIMALLOC

#include <mimalloc.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

std::atomic<bool> ranOut{false};
std::terminate_handler formerHandler = nullptr;

// Where memory ran out so far that not even the exception that tells it
// could be made (in an address space of a few tens of MiB, where mimalloc
// has no room even for its first segment), the C++ runtime ends the
// process through std::terminate: it still ends with a word and exit 1.
// Each file the run replaces is renamed into place whole, so each is as it
// was or complete.
[[noreturn]] void EndWithoutRoom() {
  if (ranOut.load()) {
    static const char kWords[] =
        "tarnwell: out of memory, with no room left to end the run in order: it stopped where it was (the state "
        "file and the report are each as they were or complete)\n";
    const ssize_t ignored = ::write(2, kWords, sizeof kWords - 1);
    static_cast<void>(ignored);
    _exit(1);
  }
  if (formerHandler != nullptr) formerHandler();
  std::abort();
}

// One allocation, as [new.delete.single] says operator new makes it: until
// the memory comes or no new-handler is left to free some.
template <typename Take>
void* Allocate(Take take) {
  for (;;) {
    if (void* p = take()) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      ranOut.store(true);
      throw std::bad_alloc();
    }
    handler();
  }
}

void* Take(std::size_t size) {
  return Allocate([size] { return mi_malloc(size); });
}

void* TakeAligned(std::size_t size, std::align_val_t alignment) {
  return Allocate([size, alignment] { return mi_malloc_aligned(size, static_cast<std::size_t>(alignment)); });
}

}  // namespace

void TellMemoryRunningOutAtTheEnd() { formerHandler = std::set_terminate(EndWithoutRoom); }

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return TakeAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return TakeAligned(size, alignment); }

#else

void TellMemoryRunningOutAtTheEnd() {}

#endif  // TARNWELL_WITH_MIMALLOC
