// The line parser's speed against its peers, on the lines of a log:
//
//   tarnwell-parser-pairs LOG [ROUNDS]
//
// Each pair is timed in interleaved rounds (one pass of A, then one of B,
// on the same lines in memory) and printed as the min and the median of
// B's time over A's. The peers: the former hand-written parser (frozen
// in bench/FrozenParser.cpp) against the layouts that replaced it, for
// --format auto and combined; --format combined against the same format
// given as nginx's and Apache's own strings (--log-format); and the
// frozen parser against itself, the A/A control that shows the noise.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/parse/FormatString.h"
#include "app/parse/LogParser.h"
#include "bench/FrozenParser.h"

namespace {

using Parser = std::function<const char*(const char*, std::size_t, LogRecord&)>;

struct Line {
  const char* text;
  std::size_t length;
};

double Pass(const std::vector<Line>& lines, const Parser& parse, long& sink) {
  const auto start = std::chrono::steady_clock::now();
  for (const Line& l : lines) {
    LogRecord r;
    if (parse(l.text, l.length, r) == nullptr) sink += r.status + r.urlLength;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Parser Frozen(FormatKind f) {
  return [f](const char* t, std::size_t n, LogRecord& r) { return frozen::ParseLine(t, n, f, r); };
}

Parser Layout(LineFormat f) {
  return [f](const char* t, std::size_t n, LogRecord& r) { return f.Parse(t, n, r); };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarnwell-parser-pairs LOG [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string log = whole.str();
  std::vector<Line> lines;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    lines.push_back({log.data() + start, end - start});
    start = end + 1;
  }
  const char* nginx = kNginxCombinedFormatString;
  const char* apache = "%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-agent}i\\\"";
  const struct {
    const char* what;
    Parser a, b;
  } pairs[] = {
      {"A/A: the frozen parser against itself, auto", Frozen(FormatKind::kAuto), Frozen(FormatKind::kAuto)},
      {"layout / frozen parser, --format auto", Frozen(FormatKind::kAuto),
       Layout(LineFormat::Named(FormatKind::kAuto))},
      {"layout / frozen parser, --format combined", Frozen(FormatKind::kCombined),
       Layout(LineFormat::Named(FormatKind::kCombined))},
      {"nginx's string / --format combined", Layout(LineFormat::Named(FormatKind::kCombined)),
       Layout(LineFormat::Custom(nginx))},
      {"Apache's string / --format combined", Layout(LineFormat::Named(FormatKind::kCombined)),
       Layout(LineFormat::Custom(apache))},
  };
  long sink = 0;
  std::printf("%zu lines, %d interleaved rounds per pair; ratio B/A (1.00: as fast)\n", lines.size(), rounds);
  std::printf("%-48s %6s %6s\n", "pair", "min", "median");
  for (const auto& p : pairs) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
      const double a = Pass(lines, p.a, sink);
      const double b = Pass(lines, p.b, sink);
      ratios.push_back(b / a);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-48s %6.2f %6.2f\n", p.what, ratios.front(), ratios[ratios.size() / 2]);
  }
  return sink == 42 ? 1 : 0;  // keeps the passes from being optimised away
}
