// Micro-benchmarks of the plug-in's own costs and of the host's parser.
// Each prints its time per operation; the keyed ones also their rate.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "app/crawlers/CrawlerClassifier.h"
#include "app/crawlers/UapRegexes.h"
#include "app/parse/LogParser.h"
#include "containers/DataPair.h"
#include "containers/LinkedList.h"
#include "containers/Table.h"
#include "host/AccessFormatPlugin.h"
#include "host/Plugin.h"
#include "host/Serialize.h"
#include "plugin/Tarnwell.h"

namespace {

// Counts what is written and keeps nothing, so that the report's own cost
// is measured, not a file's.
class NullBuffer : public std::streambuf {
 protected:
  // Claiming all n characters as written keeps the stream good; a smaller figure would set its
  // badbit and later output would be skipped.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  // No buffer is ever set, so single characters arrive here. not_eof turns even an end-of-file
  // argument into another value, since returning end-of-file would mean failure.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The same number gives the same URL in every benchmark: Url(14) is
// "/shop/item/page-14.html?ref=1", as 14 % 13 is 1.
std::string Url(int i) { return "/shop/item/page-" + std::to_string(i) + ".html?ref=" + std::to_string(i % 13); }

// The caller passes in the record, so that loops can reuse one and its construction stays out of
// the time per access.
void Count(Tarnwell& plugin, AccessFormatPlugin& record, int status, const std::string& url) {
  record.Set(status, url.data(), static_cast<int>(url.size()));
  plugin.ProcessAccess(record);
}

// A tally of `keys` distinct error keys with long-tailed counts.
void Fill(Tarnwell& plugin, int keys) {
  AccessFormatPlugin record;
  for (int i = 0; i < keys; ++i) {
    const std::string url = Url(i);
    // Integer division makes the tail: key 0 is counted 1,001 times, key 9 101 times, key 999
    // twice, and each key from 1,000 on once. The status hangs on i alone, so all hits of a URL
    // fall under one status.
    for (int n = 1 + 1000 / (1 + i); n > 0; --n) Count(plugin, record, i % 3 == 0 ? 500 : 404, url);
  }
}

void BM_ProcessAccessKnownKey(benchmark::State& state) {
  Tarnwell plugin;
  Fill(plugin, static_cast<int>(state.range(0)));
  AccessFormatPlugin record;
  std::vector<std::string> urls;
  // The stride spreads the picks over the whole range, so that neighbouring accesses are not
  // neighbouring keys: of 1,000 keys it takes 0, 919, 838 and so on. The URLs are built before the
  // loop to keep string making out of the time.
  for (int i = 0; i < 1024; ++i) urls.push_back(Url(static_cast<int>((i * 7919LL) % state.range(0))));
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division and works only while the number of URLs is a
    // power of two, here 1,024.
    const std::string& url = urls[i++ & 1023];
    Count(plugin, record, 404, url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessAccessKnownKey)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_ProcessAccessNewKey(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  std::vector<std::string> urls;
  for (int i = 0; i < keys; ++i) urls.push_back(Url(i));
  for (auto _ : state) {
    // A new plug-in for each iteration, or the keys would be new in the first one only. It lives
    // on the heap so that reset() can destroy it while the timer is stopped.
    std::unique_ptr<Tarnwell> plugin(new Tarnwell);
    AccessFormatPlugin record;
    for (const std::string& url : urls) Count(*plugin, record, 404, url);
    benchmark::DoNotOptimize(plugin->errorCounts.hashTable.entryCount);
    state.PauseTiming();  // the tally's destruction is not the subject
    plugin.reset();
    state.ResumeTiming();
  }
  // One iteration counts all the keys, so the rate is per access and not per tally filled.
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_ProcessAccessNewKey)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ProcessAccessStatus200(benchmark::State& state) {
  Tarnwell plugin;
  AccessFormatPlugin record;
  const std::string url = Url(1);
  for (auto _ : state) Count(plugin, record, 200, url);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessAccessStatus200);

void BM_OutputHTML(benchmark::State& state) {
  Tarnwell plugin;
  Fill(plugin, static_cast<int>(state.range(0)));
  NullBuffer null;
  std::ostream os(&null);
  for (auto _ : state) {
    // Made anew inside the loop, so each report starts from an empty parameter table, whose small
    // cost is part of the figure.
    ParamTable params(&CSString::Hash, 17);
    plugin.OutputHTML(os, params);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OutputHTML)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputHTML)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The tally's last growth on its way to a million keys: 531,441 pairs
// moved into 1,062,883 buckets. The keys' texts were made in an order of their own,
// so the walk in bucket order meets them all over the heap, as a log
// whose keys come in random order leaves them.
void BM_TableGrowth(benchmark::State& state) {
  typedef Table<String, int> Tally;
  const int n = static_cast<int>(state.range(0));
  std::vector<String> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys.push_back(String(("404\t" + Url(i)).c_str()));
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // The generator's fixed seed gives each run of the same build the same order, so that runs can
  // be compared.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (auto _ : state) {
    state.PauseTiming();
    // For 531,441 keys this is 354,295 buckets, just under 1.5 pairs to a bucket.
    auto tally = std::make_unique<Tally>(&String::Hash, 2 * n / 3 + 1);
    // The increment below relies on this default: a key not yet in the table starts at 0 and ends
    // at 1.
    tally->SetDefault(0);
    for (int i : order) ++(*tally)[keys[static_cast<std::size_t>(i)]];
    state.ResumeTiming();
    // The only step timed. With 531,441 entries it asks for 2 * 531,441 + 1 = 1,062,883 buckets.
    tally->hashTable.Resize(2 * tally->hashTable.entryCount + 1);
    state.PauseTiming();
    tally.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TableGrowth)->Arg(531441)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SaveState(benchmark::State& state) {
  Tarnwell plugin;
  Fill(plugin, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Each save starts with an empty stream; one stream kept across iterations would gather state
    // after state.
    Serialize stream;
    plugin.SaveState(stream);
    benchmark::DoNotOptimize(stream.Bytes().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveState)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State& state) {
  Tarnwell plugin;
  Fill(plugin, static_cast<int>(state.range(0)));
  Serialize saved;
  plugin.SaveState(saved);
  // Kept across iterations: the first load meets an empty tally, the later ones an object that
  // already holds the state loaded before.
  Tarnwell loaded;
  for (auto _ : state) {
    // A new reader starts at the first byte each time. It borrows the saved bytes, so `saved` has
    // to stay alive and unchanged through the loop.
    Serialize stream = Serialize::Borrowing(saved.Bytes());
    loaded.LoadState(stream);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadState)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
  typedef DataPair<String, int> Pair;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Built again for each iteration with the timer stopped, because a sort leaves the list in
    // order and the next one would find its work done.
    LinkedList<Pair> list;
    unsigned seed = 1;
    for (int i = 0; i < n; ++i) {
      // A linear congruential step in unsigned arithmetic, where overflow wraps by definition.
      // Starting from 1 each time, it gives every iteration the same input. The shift by 20 keeps
      // the upper 12 bits, values 0 to 4,095, so a million pairs hold many equal counts.
      seed = seed * 1103515245u + 12345u;
      list.AddToTail(new LLLink<Pair>(Pair(String(Url(i).c_str()), static_cast<int>(seed >> 20))));
    }
    state.ResumeTiming();
    list.Sort(&Pair::SortBySecondary);
    state.PauseTiming();
    // Emptied while the timer is stopped, so that the list's destructor, which runs after the
    // timer resumes, has no pairs left to deal with.
    list.ClearList();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Sort)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ParseLogLine(benchmark::State& state) {
  // Three shapes of line: a plain request, one with a user name and a dash for referrer, and one
  // with a virtual host in front whose request is escaped bytes without a method.
  const std::vector<std::string> lines = {
      "203.0.113.9 - - [22/Dec/2026:10:15:32 +0000] \"GET /shop/item/page-1234.html?id=7&ref=3 HTTP/1.1\" 404 "
      "512 \"https://www.example.com/blog/page-77.html\" \"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) "
      "Gecko/20100101 Firefox/128.0\"",
      "198.51.100.23 - alice [22/Dec/2026:10:15:33 +0100] \"POST /api/v2/users/page-5 HTTP/1.1\" 200 18211 "
      "\"-\" \"curl/8.5.0\"",
      "www.example.com 192.0.2.1 - - [22/Dec/2026:10:15:34 -0500] \"\\x16\\x03\\x01\" 400 0 \"-\" \"-\""};
  // One format has to read all three lines, though the last has four fields before its time and
  // the others three.
  const LineFormat format = LineFormat::Named(FormatKind::kAuto);
  std::size_t i = 0, bytes = 0;
  LogRecord record;
  for (auto _ : state) {
    const std::string& line = lines[i++ % lines.size()];
    benchmark::DoNotOptimize(ParseLogLine(line.data(), line.size(), format, record));
    // The lines differ in length, so the bytes are summed as they are parsed and not worked out
    // from the iterations.
    bytes += line.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLogLine);

// What --crawlers costs at start: uap-core's file read and its rules
// compiled and indexed.
void BM_LoadCrawlerRules(benchmark::State& state) {
  for (auto _ : state) {
    // Loading and compiling both sit inside the loop, as does the classifier's destruction at the
    // end of each iteration.
    const CrawlerClassifier classifier(UapRegexes::Load(UapRegexes::kDefaultPath), UapRegexes::kDefaultPath);
    benchmark::DoNotOptimize(classifier.agentRules());
  }
}
BENCHMARK(BM_LoadCrawlerRules)->Unit(benchmark::kMillisecond);

// One classification of an agent never seen: the rules it may match
// only (0), or every rule (1), as before the index.
void BM_ClassifyAgent(benchmark::State& state) {
  // Static, because the library calls this function several times, for each argument and while it
  // settles the iteration count; the rules are compiled once for all of them.
  static const CrawlerClassifier classifier(UapRegexes::Load(UapRegexes::kDefaultPath), UapRegexes::kDefaultPath);
  const std::vector<std::string> agents = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
      "Safari/537.36",
      "Mozilla/5.0 (Linux; Android 13; SM-G991B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.6045.163 "
      "Mobile Safari/537.36",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.1 Mobile/15E148 Safari/604.1",
      "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
      "python-requests/2.31.0",
      "curl/8.5.0"};
  // Made once outside the loop, so its setup is not part of the time per agent.
  CrawlerClassifier::Matcher matcher(classifier);
  const bool everyRule = state.range(0) == 1;
  std::size_t i = 0;
  for (auto _ : state) {
    // The agents take turns, so the figure is a mean over browsers, crawlers and command-line
    // clients, not the cost of one kind.
    const std::string& a = agents[i++ % agents.size()];
    benchmark::DoNotOptimize(matcher.FirstRules(a.data(), a.size(), everyRule));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyAgent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
