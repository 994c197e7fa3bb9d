// The parsing threads: what fails on one of them reaches the consumer.

#include "app/parse/ParsePipeline.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <new>

namespace {

// The process's address space in use now, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// In a child: a batch of half a million short lines, parsed on a worker
// whose list of lines cannot grow under the address-space limit. Exits 3
// when Next threw bad_alloc, 4 when it gave the batch back.
[[noreturn]] void ParseWithoutRoom() {
  ParseWorkers workers(LineFormat::Named(LogFormat::kAuto), 2);
  ParsePipeline pipeline(workers, ParsePipeline::BatchesFor(workers));
  LineBatch* batch = pipeline.Fresh();
  const std::size_t size = 1 << 20;
  batch->chunk.data.reset(new char[size]);
  for (std::size_t i = 0; i < size; i += 2) std::memcpy(batch->chunk.data.get() + i, "x\n", 2);
  batch->chunk.capacity = size;
  batch->chunk.size = size;
  const rlim_t limit = AddressSpaceInUse() + (8 << 20);
  const struct rlimit room = {limit, limit};
  if (setrlimit(RLIMIT_AS, &room) != 0) _exit(5);
  pipeline.Submit();
  pipeline.Finish();
  try {
    pipeline.Next();
  } catch (const std::bad_alloc&) {
    _exit(3);
  }
  _exit(4);
}

TEST(ParsePipelineTest, MemoryRunningOutOnAWorkerReachesTheConsumer) {
#if defined(TARNWELL_CHECKS_LEAKS) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run under an address-space limit";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) ParseWithoutRoom();
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_FALSE(WIFSIGNALED(status)) << "the child ended on signal " << WTERMSIG(status) << ": the failure was lost";
  EXPECT_EQ(3, WEXITSTATUS(status)) << "4: the batch came back though it could not be parsed";
}

}  // namespace
