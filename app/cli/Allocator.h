#ifndef TARNWELL_APP_CLI_ALLOCATOR_H_
#define TARNWELL_APP_CLI_ALLOCATOR_H_

#include <string>

// The memory allocator the program runs with, as the build linked it
// (cmake/TarnwellAllocator.cmake).

// Sets the allocator up: small pages, for the texts' arena as for the
// allocator, unless MIMALLOC_LARGE_OS_PAGES asks for large ones for both;
// and the memory a thread freed handed back to the system when the thread
// ends, where no other thread could reuse it. Call once, first thing in
// main.
void PrepareAllocator();

// Has a run that std::terminate ends because memory ran out so far that
// not even the exception telling it could be made end with a message and
// exit 1 rather than an abort (app/cli/OperatorNew.cpp); other causes of
// std::terminate end as before. Called by PrepareAllocator.
void TellMemoryRunningOutAtTheEnd();

// The library whose malloc every part of the process calls, the plug-in
// module included, as the dynamic loader resolved it: "libmimalloc.so.2",
// say, or "libc.so.6".
std::string AllocatorLibrary();

// Whether the program may leave what it still holds at its end to the
// system rather than free it piece by piece: not in builds that check for
// leaks, which must see every instance deleted.
bool LeaveMemoryAtExit();

#endif  // TARNWELL_APP_CLI_ALLOCATOR_H_
