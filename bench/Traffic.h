// The traffic the bench log generator draws its requests from: user
// agents, referrers, URLs and statuses, each a distribution calibrated on
// server-written logs (docs/performance.md, "The bench log", says on which
// and how). Everything is drawn from a seeded Random, so the same seed
// gives the same traffic on any machine and with any standard library.

#ifndef TARNWELL_BENCH_TRAFFIC_H
#define TARNWELL_BENCH_TRAFFIC_H

#include <cstdint>
#include <string>
#include <vector>

namespace traffic {

// xorshift64*: small, fast and the same everywhere, unlike std:: engines'
// distributions, whose output the standard leaves to the library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9e3779b97f4a7c15ULL) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545f4914f6cdd1dULL;
  }
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>((Next() >> 32) * n >> 32); }
  double Unit() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  std::uint64_t state_;
};

// Ranks 0..n-1 with Zipf-like popularity (weight 1 / (rank + 1)^exponent).
class Zipf {
 public:
  Zipf(std::uint32_t n, double exponent);
  std::uint32_t Draw(Random& r) const;
  std::uint32_t Size() const { return static_cast<std::uint32_t>(cdf_.size()); }

 private:
  std::vector<double> cdf_;
};

enum class AgentKind { kBrowser, kCrawler, kTool };

struct Agent {
  std::string text;
  AgentKind kind;
};

// A site's visitors' user agents: a fixed number of distinct texts, the
// most common real ones first (browsers, with the large crawlers among
// them), then a long tail of versions, devices, crawlers, libraries and
// made-up scanners. Most requests draw an agent by its popularity; a share
// of them (as many as the list has agents, at most a tenth of `lines`)
// take the next of the whole list in turn, so that a log of that many
// lines holds every agent of the list, its rarest once or twice.
class AgentPool {
 public:
  AgentPool(std::uint32_t distinct, std::uint64_t lines, std::uint64_t seed);
  const Agent& Draw(Random& r);

 private:
  std::vector<Agent> agents_;
  Zipf popularity_;
  std::uint32_t inTurnPerMillion_;
  std::uint64_t inTurn_ = 0;
};

// The site's paths: page and asset URLs by popularity rank, the URLs that
// fail (scanners' probes, old and mistyped pages, made-up paths), and the
// query strings that lengthen some requests.
class Site {
 public:
  explicit Site(std::uint32_t pages);
  // A page the site has, by popularity, with the query string a request
  // may add to it.
  std::string Page(Random& r) const;
  // A page's rank, by popularity.
  std::uint32_t Rank(Random& r) const;
  // The path of page `rank`, without a query string of the request's own.
  std::string PagePath(std::uint32_t rank) const;
  // A URL that the site answers with 404.
  std::string Missing(Random& r) const;
  // A URL that the site guards (401, 403).
  std::string Guarded(Random& r) const;

 private:
  Zipf pages_;
  Zipf missing_;
};

// A status, from the mix of a site's log, with about a quarter above 200.
int Status(Random& r);

// The request's URL for its status: 404s fail on missing URLs, 401 and 403
// on guarded ones, the rest are the site's pages.
std::string UrlFor(int status, const Site& site, Random& r);

// The Referer header of a request by an agent of that kind: none, the
// site's own pages, search engines, other sites, or spam (some of it very
// long). Returns "-" for none.
std::string Referrer(AgentKind kind, const Site& site, Random& r);

}  // namespace traffic

#endif
