// What the plug-in's own calls cost on a given log, with nothing of the
// host's reading, parsing or file writing around them. The plug-in runs on
// this host's String, table writer and allocator, so the figures hold the
// host's share of those too: they bound this host, not every host.
//
//   tarnwell-floor LOG [RUNS]
//
// The log is read and parsed into memory first, untimed, and the counted
// records' URLs packed together. Then, RUNS times (default 3), a fresh
// instance is made through the real module, exactly as the program makes
// it, and timed while it counts every record in the log's order, saves its
// state into memory, writes its report to a stream that keeps nothing, and
// is destroyed. Prints the median of each step and
// of their sum, and the memory that the instance holds when its report table
// is written (the moment of the run's peak), measured in one more pass,
// before the others, as the resident memory the process gained since the
// instance was made, so that the allocator's own overhead counts, whichever
// allocator it is.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/output/TableReports.h"
#include "app/parse/LogParser.h"
#include "app/run/Run.h"
#include "app/tally/InstanceSet.h"
#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/String.h"
#include "host/internal/PluginRegistry.h"

namespace {

typedef std::chrono::steady_clock Clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's resident memory, in bytes.
std::size_t ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
  std::fclose(statm);
  return read ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Keeps nothing of what is written. With `sample` set it notes the largest
// heap seen while being written to: the report's table is written when the
// plug-in holds all of its working lists, which is the run's peak.
class NullBuffer : public std::streambuf {
 public:
  explicit NullBuffer(bool sample) : sample_(sample) {}
  std::size_t peak() const { return peak_; }

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    Sample();
    return n;
  }
  int_type overflow(int_type c) override {
    Sample();
    return traits_type::not_eof(c);
  }

 private:
  void Sample() {
    if (sample_) peak_ = std::max(peak_, ResidentBytes());
  }
  bool sample_;
  std::size_t peak_ = 0;
};

struct Steps {
  double count = 0, save = 0, report = 0, destroy = 0;
  double total() const { return count + save + report + destroy; }
};

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw HostError(std::string("cannot open ") + path);
  std::string all(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(&all[0], static_cast<std::streamsize>(all.size()))) throw HostError(std::string("cannot read ") + path);
  return all;
}

// The log's records in its order. The URLs of the records that are counted
// are packed one after another in `urls`, so that reading them costs as
// little as it can; the plug-in never reads the URL of the others.
struct Records {
  std::string urls;
  std::vector<LogRecord> list;
  std::size_t counted = 0;
  std::size_t skipped = 0;
};

Records Parse(const std::string& log) {
  const LineFormat format = LineFormat::Named(FormatKind::kAuto);
  Records records;
  std::vector<std::size_t> offsets;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    LogRecord record;
    if (ParseLogLine(log.data() + start, end - start, format, record) != nullptr) {
      ++records.skipped;
    } else {
      if (record.status <= 200) record.urlLength = 0;
      records.counted += record.status > 200;
      offsets.push_back(records.urls.size());
      records.urls.append(record.url, static_cast<std::size_t>(record.urlLength));
      records.list.push_back(record);
    }
    start = end + 1;
  }
  for (std::size_t i = 0; i < records.list.size(); ++i) records.list[i].url = records.urls.data() + offsets[i];
  return records;
}

// One instance through the whole of its work; `memoryPeak`, when given,
// receives the memory the process gained by the time its table was written.
Steps RunOnce(const PluginDesc& desc, const std::vector<LogRecord>& records, std::size_t* memoryPeak) {
  Steps steps;
  const std::size_t before = ResidentBytes();
  auto instances = std::make_unique<InstanceSet>(desc, InstanceSet::Settings());
  AccessFormatPlugin record;
  Clock::time_point start = Clock::now();
  for (const LogRecord& r : records) {
    record.Set(r.status, r.url, r.urlLength);
    instances->Dispatch(record);
  }
  steps.count = Since(start);

  start = Clock::now();
  std::vector<StateFile::Entry> entries;
  instances->SaveStates(entries);
  steps.save = Since(start);
  entries.clear();
  entries.shrink_to_fit();

  NullBuffer sink(memoryPeak != nullptr);
  std::ostream os(&sink);
  start = Clock::now();
  TableReports(*instances).WriteReports(os, {});
  steps.report = Since(start);
  if (memoryPeak != nullptr) *memoryPeak = sink.peak() > before ? sink.peak() - before : 0;

  start = Clock::now();
  instances.reset();
  steps.destroy = Since(start);
  return steps;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::atoi(argv[2]) < 1)) {
    std::fprintf(stderr, "usage: tarnwell-floor LOG [RUNS]\n");
    return 2;
  }
  const int runs = argc == 3 ? std::atoi(argv[2]) : 3;
  try {
    PluginRegistry& registry = PluginRegistry::Instance();
    registry.LoadModule(DefaultModulePath());
    const PluginDesc* desc = registry.Find(String("Tarnwell"));
    if (desc == nullptr) throw HostError("the plug-in module registers no plug-in called Tarnwell");
    PluginRegistry::Accept(*desc);

    const Records records = Parse(Slurp(argv[1]));

    // Measured first, before the timed runs have grown the process.
    std::size_t memory = 0;
    RunOnce(*desc, records.list, &memory);
    std::vector<double> count, save, report, destroy, total;
    for (int i = 0; i < runs; ++i) {
      const Steps s = RunOnce(*desc, records.list, nullptr);
      count.push_back(s.count);
      save.push_back(s.save);
      report.push_back(s.report);
      destroy.push_back(s.destroy);
      total.push_back(s.total());
    }
    std::printf("records %zu (%zu above 200, %zu lines skipped)\n", records.list.size(), records.counted,
                records.skipped);
    std::printf("counting %.3f s, saving the state %.3f s, the report %.3f s, destroying %.3f s\n", Median(count),
                Median(save), Median(report), Median(destroy));
    std::printf("total %.3f s\n", Median(total));
    std::printf("memory at the report %.1f MiB\n", memory / 1048576.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwell-floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
