// Runs a command several times and prints its median wall time and its
// peak resident memory, for the end-to-end comparison:
//
//   tarnwell-measure RUNS OUTPUT-FILE -- COMMAND [ARG...]
//
// The command's standard output goes to OUTPUT-FILE (/dev/null to drop
// it). Prints "<median seconds> <peak KiB>" on one line; exits 1 when any
// run fails.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: tarnwell-measure RUNS OUTPUT-FILE -- COMMAND [ARG...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<double> seconds;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(127);
      execvp(argv[4], argv + 4);
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "tarnwell-measure: %s failed\n", argv[4]);
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak = std::max(peak, usage.ru_maxrss);
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = runs % 2 ? seconds[runs / 2] : (seconds[runs / 2 - 1] + seconds[runs / 2]) / 2;
  std::printf("%.3f %ld\n", median, peak);
  return 0;
}
