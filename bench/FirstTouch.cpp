// Times the first write to fresh memory, page by page, in small pages and
// in large ones (transparent huge pages asked for with MADV_HUGEPAGE), in
// alternation: what a growing heap pays the kernel, and the host of a
// virtual machine, for memory it has not touched before. Rounds are 3
// seconds apart, as runs from cron are far more: memory just handed back
// is found again at once, and a guest kernel hands its free memory back to
// its host only after a while (free page reporting waits 2 seconds).
//
//   tarnwell-first-touch [MIB [ROUNDS]]
//
// Prints one line per kind: "small|large <min seconds> <median seconds>",
// for MIB mebibytes (default 256) over ROUNDS rounds (default 5).

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Seconds to write one byte of every 4 KiB of a fresh mapping of `bytes`.
// Returns a negative figure when the mapping fails.
double TouchOnce(std::size_t bytes, bool large) {
  const auto start = std::chrono::steady_clock::now();
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return -1;
  if (large) madvise(map, bytes, MADV_HUGEPAGE);
  volatile char* memory = static_cast<char*>(map);
  for (std::size_t at = 0; at < bytes; at += 4096) memory[at] = 1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  munmap(map, bytes);
  return took.count();
}

void Print(const char* kind, std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  std::printf("%s %.3f %.3f\n", kind, seconds.front(), seconds[seconds.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (mib < 1 || rounds < 1 || argc > 3) {
    std::fprintf(stderr, "usage: tarnwell-first-touch [MIB [ROUNDS]]\n");
    return 2;
  }
  const std::size_t bytes = static_cast<std::size_t>(mib) << 20;
  std::vector<double> small, large;
  for (int i = 0; i < 2 * rounds; ++i) {
    if (i > 0) sleep(3);
    const bool isLarge = i % 2 == 1;
    const double seconds = TouchOnce(bytes, isLarge);
    if (seconds < 0) {
      std::perror("tarnwell-first-touch: mmap");
      return 1;
    }
    (isLarge ? large : small).push_back(seconds);
  }
  Print("small", small);
  Print("large", large);
  return 0;
}
