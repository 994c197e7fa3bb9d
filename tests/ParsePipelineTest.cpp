// The parsing threads: what fails on one of them reaches the consumer, a
// thread the system has no room for is done without, and a producer ahead
// of its consumer holds no more batches than it may.

#include "app/parse/ParsePipeline.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "app/input/LogInput.h"
#include "app/run/InputStream.h"
#include "tests/TempDir.h"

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
  ParseWorkers workers(LineFormat::Named(FormatKind::kAuto), 2);
  ParsePipeline pipeline(workers, ParsePipeline::BatchesFor(workers));
  LineBatch* batch = pipeline.Fresh();
  const std::size_t size = 1 << 20;
  batch->chunk.data = TakeChars(size);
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

// In a child: under an address-space limit with room for a few threads'
// stacks (8 MiB each here) and not for 64, workers asked for 64 start
// those the system gives and parse on them. Exits 3 when a batch was
// parsed on fewer workers than asked for, 4 when all 64 started (the test
// shows nothing then), 7 when the workers could not be made.
[[noreturn]] void StartMoreWorkersThanThereIsRoomFor() {
  const rlim_t limit = AddressSpaceInUse() + (40 << 20);
  const struct rlimit room = {limit, limit};
  if (setrlimit(RLIMIT_AS, &room) != 0) _exit(5);
  std::unique_ptr<ParseWorkers> started;
  try {
    started = std::make_unique<ParseWorkers>(LineFormat::Named(FormatKind::kAuto), 64);
  } catch (...) {
    _exit(7);
  }
  ParseWorkers& workers = *started;
  if (workers.Count() == 64) _exit(4);
  ParsePipeline pipeline(workers, ParsePipeline::BatchesFor(workers));
  LineBatch* batch = pipeline.Fresh();
  std::memcpy(batch->chunk.data.get(), "x\n", 2);
  batch->chunk.size = 2;
  pipeline.Submit();
  pipeline.Finish();
  const LineBatch* parsed = pipeline.Next();
  _exit(parsed != nullptr && parsed->lines.size() == 1 ? 3 : 6);
}

TEST(ParsePipelineTest, WorkersTheSystemHasNoRoomForAreDoneWithout) {
#if defined(TARNWELL_CHECKS_LEAKS) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run under an address-space limit";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) StartMoreWorkersThanThereIsRoomFor();
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_FALSE(WIFSIGNALED(status)) << "the child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(3, WEXITSTATUS(status)) << "4: every worker started; 6: the batch was not parsed; 7: no workers";
}

// In a child: an input started on threaded workers under an address-space
// limit with no room for its reader thread's stack is read by the thread
// that takes its batches. Exits 3 when all its lines came, 4 when some
// were missing, 6 when the input could not be read.
[[noreturn]] void ReadWithoutRoomForAReader(const std::string& path) {
  ParseWorkers workers(LineFormat::Named(FormatKind::kAuto), 2);
  InputStream stream(workers, ParsePipeline::BatchesFor(workers));
  auto input = std::make_unique<LogInput>(path);
  const rlim_t limit = AddressSpaceInUse() + (2 << 20);
  const struct rlimit room = {limit, limit};
  if (setrlimit(RLIMIT_AS, &room) != 0) _exit(5);
  std::size_t lines = 0;
  try {
    stream.Start(std::move(input), false, false, nullptr);
    while (const LineBatch* batch = stream.Next()) lines += batch->lines.size();
  } catch (...) {
    _exit(6);
  }
  _exit(lines == 3 ? 3 : 4);
}

TEST(ParsePipelineTest, AnInputWithNoRoomForItsReaderIsReadByItsConsumer) {
#if defined(TARNWELL_CHECKS_LEAKS) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run under an address-space limit";
#endif
  TempDir dir;
  dir.Write("a.log", "one\ntwo\nthree\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) ReadWithoutRoomForAReader(dir.Path("a.log"));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_FALSE(WIFSIGNALED(status)) << "the child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(3, WEXITSTATUS(status)) << "4: lines were missing; 6: the input could not be read";
}

// The memory of an input read ahead is bounded by its pipeline's limit:
// with a consumer far slower than the producer, the batches read and not
// yet taken never exceed it, and every batch still arrives, in order.
TEST(ParsePipelineTest, AProducerAheadOfItsConsumerKeepsNoMoreThanItsLimitInFlight) {
  ParseWorkers workers(LineFormat::Named(FormatKind::kAuto), 2);
  ParsePipeline pipeline(workers, 16);
  const int kLimit = 4, kBatches = 40;
  pipeline.Limit(kLimit);
  std::atomic<int> submitted{0};
  std::thread producer([&] {
    for (int i = 0; i < kBatches; ++i) {
      LineBatch* batch = pipeline.Fresh();
      if (batch == nullptr) break;
      const std::string line = "line " + std::to_string(i) + "\n";
      std::memcpy(batch->chunk.data.get(), line.data(), line.size());
      batch->chunk.size = line.size();
      pipeline.Submit();
      ++submitted;
    }
    pipeline.Finish();
  });
  int taken = 0;
  int mostAhead = 0;
  while (LineBatch* batch = pipeline.Next()) {
    ASSERT_EQ(1u, batch->lines.size());
    EXPECT_EQ("line " + std::to_string(taken) + "\n", std::string(batch->chunk.data.get(), batch->chunk.size));
    ++taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    mostAhead = std::max(mostAhead, submitted.load() - taken);
  }
  producer.join();
  EXPECT_EQ(kBatches, taken);
  EXPECT_LE(mostAhead, kLimit);
  EXPECT_GE(mostAhead, 2) << "the producer never got ahead: the test shows nothing";
}

}  // namespace
