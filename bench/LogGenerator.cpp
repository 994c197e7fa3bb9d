// Writes a deterministic access log in the Combined Log Format to standard
// output, for benchmarks and load tests. The same options always give the
// same bytes, on any machine.
//
//   tarnwell-loggen --lines N [--urls U] [--agents A] [--error-keys K [--shuffled]] [--seed S] [--json]
//   tarnwell-loggen --classic --lines N [--urls U] [--error-keys K [--shuffled]] [--seed S] [--json]
//
// With --json the same requests are written as JSON lines, in the flat
// layout of an nginx escape=json log_format (time, remote_addr, method,
// uri, status, body_bytes_sent, http_referer, http_user_agent).
//
// The requests look like a site's real traffic (bench/Traffic.h): A
// distinct user agents (default 4,000; 200,000 for the extreme of a log
// full of made-up agents) with a long-tailed popularity, crawlers among
// them; referrers from the site's own pages, search engines, other sites
// and spam, or none; the site's U pages (default 20,000) by popularity,
// some with long query strings; failures on probes, old pages and made-up
// paths; statuses in the mix of a site's log, about a quarter above 200.
// --classic writes the log of the earlier benchmarks instead (five agents,
// referrers from the site only, shorter URLs), byte for byte, so that the
// figures of docs/performance-archive.md can be measured again.
//
// With --error-keys K every record above 200 instead
// takes the next of exactly K distinct URLs, in turn, so that the log holds
// K distinct error keys however many lines it has. With --shuffled as well
// each round through the K keys visits them in an order of its own, drawn
// at random: a key's records are then far apart and no two neighbours in
// the log are neighbours in the tally, as on a site crawled at random.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Traffic.h"

namespace {

using traffic::Random;

struct Options {
  std::uint64_t lines = 100000;
  std::uint32_t urls = 20000;
  std::uint32_t agents = 4000;
  bool classic = false;
  std::uint64_t errorKeys = 0;
  bool shuffled = false;
  bool json = false;
  std::uint64_t seed = 1;
};

// A bijection of 0..n-1 for each round: a four-round Feistel network on
// the smallest even number of bits that holds n, walked again from its own
// output until that falls below n. No table, so a million keys cost
// nothing to shuffle, and the same seed and round give the same order.
class Shuffle {
 public:
  Shuffle(std::uint64_t n, std::uint64_t seed) : n_(n), seed_(seed) {
    while ((std::uint64_t{1} << (2 * half_)) < n) ++half_;
  }
  std::uint64_t At(std::uint64_t i, std::uint64_t round) const {
    std::uint64_t x = i;
    do x = Permute(x, round);
    while (x >= n_);
    return x;
  }

 private:
  std::uint64_t Permute(std::uint64_t x, std::uint64_t round) const {
    const std::uint64_t mask = (std::uint64_t{1} << half_) - 1;
    std::uint64_t left = x >> half_, right = x & mask;
    for (std::uint64_t step = 0; step < 4; ++step) {
      Random mix(seed_ ^ (round * 0x9e3779b97f4a7c15ULL) ^ (step << 56) ^ (right * 0xbf58476d1ce4e5b9ULL));
      const std::uint64_t next = left ^ (mix.Next() & mask);
      left = right;
      right = next;
    }
    return (left << half_) | right;
  }

  std::uint64_t n_, seed_;
  int half_ = 1;
};

// Cumulative Zipf weights (exponent 1) over the URL ranks.
std::vector<double> ZipfTable(std::uint32_t n) {
  std::vector<double> cdf(n);
  double sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) cdf[i] = sum += 1.0 / (i + 1);
  for (double& c : cdf) c /= sum;
  return cdf;
}

std::uint32_t Rank(const std::vector<double>& cdf, double u) {
  return static_cast<std::uint32_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin());
}

// A status from a mix close to a busy site's: 200 about three quarters.
int ClassicStatus(Random& r) {
  static const struct {
    int status;
    int perMille;
  } kMix[] = {{200, 750}, {206, 10}, {301, 25}, {302, 30}, {304, 90}, {400, 8}, {401, 7},
              {403, 10},  {404, 55}, {499, 3},  {500, 7},  {502, 2},  {503, 3}};
  int pick = static_cast<int>(r.Below(1000));
  for (const auto& m : kMix) {
    if ((pick -= m.perMille) < 0) return m.status;
  }
  return 200;
}

const char* const kSections[] = {"",        "/blog",       "/shop/item", "/static/js", "/static/css", "/api/v2/users",
                                 "/images", "/docs/guide", "/wp-admin",  "/search"};
const char* const kSuffix[] = {".html", "", ".php", ".js", ".css", ".png", "", ".json"};
const char* const kMethods[] = {"GET", "GET", "GET", "GET", "GET", "GET", "POST", "HEAD"};
const char* const kAgents[] = {
    "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148", "curl/8.5.0",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int Path(char* out, std::size_t room, std::uint32_t rank, Random& r) {
  const std::uint32_t section = rank % 10;
  int n = std::snprintf(out, room, "%s/page-%u%s", kSections[section], rank, kSuffix[rank % 8]);
  if (rank % 7 == 3) n += std::snprintf(out + n, room - n, "?id=%u&ref=%u", r.Below(50), rank % 13);
  return n;
}

bool ParseCount(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  value = v;
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shuffled") == 0 || std::strcmp(argv[i], "--json") == 0 ||
        std::strcmp(argv[i], "--classic") == 0) {
      (argv[i][2] == 's' ? o.shuffled : argv[i][2] == 'j' ? o.json : o.classic) = true;
      continue;
    }
    std::uint64_t v = 0;
    if (i + 1 >= argc || !ParseCount(argv[i + 1], v)) return false;
    if (std::strcmp(argv[i], "--lines") == 0)
      o.lines = v;
    else if (std::strcmp(argv[i], "--urls") == 0 && v > 0 && v < (1u << 31))
      o.urls = static_cast<std::uint32_t>(v);
    else if (std::strcmp(argv[i], "--agents") == 0 && v > 0 && v < (1u << 31))
      o.agents = static_cast<std::uint32_t>(v);
    else if (std::strcmp(argv[i], "--error-keys") == 0)
      o.errorKeys = v;
    else if (std::strcmp(argv[i], "--seed") == 0)
      o.seed = v;
    else
      return false;
    ++i;
  }
  return !o.shuffled || o.errorKeys > 0;
}

// The error keys of --error-keys, in turn or shuffled round by round.
class ErrorKeys {
 public:
  explicit ErrorKeys(const Options& o) : o_(o), shuffle_(o.errorKeys, o.seed) {}
  bool On() const { return o_.errorKeys > 0; }
  // The next key's URL into `path`; returns its status, which follows the
  // URL, so that each key is one status and URL.
  int Next(char* path, std::size_t room) {
    static const int kErrors[] = {301, 302, 304, 403, 404, 404, 404, 500};
    const std::uint64_t key = o_.shuffled ? shuffle_.At(next_, round_) : next_;
    std::snprintf(path, room, "/missing/%llu.html", static_cast<unsigned long long>(key));
    if (++next_ == o_.errorKeys) {
      next_ = 0;
      ++round_;
    }
    return kErrors[key % 8];
  }

 private:
  const Options& o_;
  const Shuffle shuffle_;
  std::uint64_t next_ = 0, round_ = 0;
};

struct Request {
  int status = 200;
  std::string path, referer;
  const char* agent = "-";
};

// What every request has besides its URL, referrer and agent.
struct Peer {
  unsigned a, b, c, d, bytes;
  const char* method;
};

Peer DrawPeer(Random& r, int status) {
  // Each draw in its own statement: the order of a call's arguments is
  // the compiler's choice, and the output must not depend on it.
  Peer p;
  p.a = 10 + r.Below(200);
  p.b = r.Below(256);
  p.c = r.Below(256);
  p.d = 1 + r.Below(254);
  p.method = kMethods[r.Below(8)];
  p.bytes = status == 304 ? 0 : 200 + r.Below(40000);
  return p;
}

void Print(const Options& o, std::uint64_t seconds, const Peer& p, const Request& q) {
  const unsigned long long day = seconds / 86400 % 28 + 1, hms = seconds % 86400;
  const unsigned long long month = seconds / (86400 * 28) % 12;
  const char* path = q.path.c_str();
  const char* referer = q.referer.c_str();
  if (o.json) {
    std::printf(
        "{\"time\":\"2026-%02llu-%02lluT%02llu:%02llu:%02llu+00:00\",\"remote_addr\":\"%u.%u.%u.%u\","
        "\"method\":\"%s\",\"uri\":\"%s\",\"status\":%d,\"body_bytes_sent\":%u,\"http_referer\":\"%s\","
        "\"http_user_agent\":\"%s\"}\n",
        month + 1, day, hms / 3600, hms / 60 % 60, hms % 60, p.a, p.b, p.c, p.d, p.method, path, q.status, p.bytes,
        referer[0] == '-' && !referer[1] ? "" : referer, q.agent[0] == '-' && !q.agent[1] ? "" : q.agent);
    return;
  }
  std::printf("%u.%u.%u.%u - - [%02llu/%s/2026:%02llu:%02llu:%02llu +0000] \"%s %s HTTP/1.1\" %d %u \"%s\" \"%s\"\n",
              p.a, p.b, p.c, p.d, day, kMonths[month], hms / 3600, hms / 60 % 60, hms % 60, p.method, path, q.status,
              p.bytes, referer, q.agent);
}

// The log of the earlier benchmarks, in the order of its draws then.
void WriteClassic(const Options& o) {
  Random r(o.seed);
  const std::vector<double> cdf = ZipfTable(o.urls);
  ErrorKeys keys(o);
  std::uint64_t seconds = 0;
  char path[160], referer[200];
  Request q;
  for (std::uint64_t i = 0; i < o.lines; ++i) {
    seconds += r.Below(3);
    q.status = ClassicStatus(r);
    if (keys.On() && q.status > 200)
      q.status = keys.Next(path, sizeof path);
    else
      Path(path, sizeof path, Rank(cdf, r.Unit()), r);
    if (r.Below(3) == 0) {
      std::strcpy(referer, "-");
    } else {
      char other[160];
      Path(other, sizeof other, Rank(cdf, r.Unit()), r);
      std::snprintf(referer, sizeof referer, "https://www.example.com%s", other);
    }
    q.path = path;
    q.referer = referer;
    const Peer peer = DrawPeer(r, q.status);
    q.agent = kAgents[r.Below(5)];
    Print(o, seconds, peer, q);
  }
}

void WriteRealistic(const Options& o) {
  Random r(o.seed);
  traffic::AgentPool agents(o.agents, o.lines, o.seed);
  const traffic::Site site(o.urls);
  ErrorKeys keys(o);
  std::uint64_t seconds = 0;
  char path[160];
  Request q;
  for (std::uint64_t i = 0; i < o.lines; ++i) {
    seconds += r.Below(3);
    const traffic::Agent& agent = agents.Draw(r);
    q.agent = agent.text.c_str();
    q.status = traffic::Status(r);
    if (keys.On() && q.status > 200) {
      q.status = keys.Next(path, sizeof path);
      q.path = path;
    } else if (keys.On()) {
      q.path = site.Page(r);
    } else {
      q.path = traffic::UrlFor(q.status, site, r);
    }
    q.referer = traffic::Referrer(agent.kind, site, r);
    Print(o, seconds, DrawPeer(r, q.status), q);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: tarnwell-loggen [--classic] --lines N [--urls U] [--agents A] [--error-keys K [--shuffled]] "
                 "[--seed S] [--json]\n");
    return 2;
  }
  static char out[1 << 16];
  std::setvbuf(stdout, out, _IOFBF, sizeof out);
  if (o.classic)
    WriteClassic(o);
  else
    WriteRealistic(o);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
