/*
 * Makes up the parts of synthetic web requests: an agent, a status, a URL and a referrer. The
 * parts hang together through their arguments: UrlFor picks the sort of URL that suits a status,
 * and Referrer goes by the kind of agent, so a caller needs the status before the URL and the
 * agent before the referrer. Site supplies the page paths for both URLs and internal referrers,
 * and Zipf makes low ranks the popular ones among agents, pages, missing pages and probes. Choices
 * come from the generator passed in, drawn in a fixed order, so one draw added, removed or moved
 * changes the texts after it. Page paths are the exception, as each is derived from its rank
 * alone.
 */
#include "Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace traffic {

namespace {

// All four values are always passed, and snprintf ignores those that the format has no conversion
// for, so one call serves templates with none to four. Every conversion must be %u, to match the
// unsigned arguments, and a literal percent sign has to be doubled.
std::string Format(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  // snprintf cuts a longer text to 511 characters, so the long queries are built by appending to
  // strings instead.
  char text[512];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// Picks by weights that add up to 1000.
template <typename T, std::size_t N>
const T& Pick(const T (&table)[N], Random& r) {
  // Signed, because the loop recognises the chosen entry by the remainder falling below zero.
  int pick = static_cast<int>(r.Below(1000));
  for (const T& entry : table) {
    // With kSections a draw of 400 leaves 180 after the first entry, 20 after the second and -70
    // after the third, so the third is picked, as for every draw from 380 to 469.
    if ((pick -= entry.perMille) < 0) return entry;
  }
  // Reached only if a table's weights add up to less than 1000; the shortfall then goes to the
  // last entry.
  return table[N - 1];
}

// Words are picked by position, and page paths are built from them too, so adding, removing or
// reordering words renames the pages of every Site.
const char* const kWords[] = {
    "release", "notes",  "install", "guide",   "config",    "error",    "report", "logs",   "server",  "nginx",
    "apache",  "caddy",  "status",  "codes",   "how",       "to",       "fix",    "the",    "a",       "on",
    "debian",  "ubuntu", "setup",   "quick",   "start",     "faq",      "price",  "plans",  "team",    "contact",
    "privacy", "terms",  "news",    "winter",  "summer",    "sale",     "shoes",  "jacket", "blue",    "red",
    "large",   "small",  "review",  "compare", "best",      "cheap",    "new",    "2026",   "updates", "security",
    "tips",    "tricks", "api",     "v2",      "reference", "tutorial", "part",   "one",    "two",     "final"};
constexpr unsigned kWordCount = sizeof kWords / sizeof kWords[0];

// Joins words drawn independently with hyphens, so a word can occur twice. Zero words give an
// empty string and take nothing from the generator.
std::string Slug(Random& r, unsigned words) {
  std::string slug;
  for (unsigned i = 0; i < words; ++i) {
    if (i) slug += '-';
    slug += kWords[r.Below(kWordCount)];
  }
  return slug;
}

std::string RandomToken(Random& r, unsigned length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string token(length, 'a');
  // The array also holds a terminating NUL at index 64; the bound of 64 covers the 26 + 26 + 10 +
  // 2 characters and leaves the NUL out.
  for (char& c : token) c = kChars[r.Below(64)];
  return token;
}

}  // namespace

// Builds the running sums of the weights 1 / rank^exponent and scales them so that the last one is
// 1. For n = 4 and exponent 1 the weights 1, 0.5, 0.33 and 0.25 become about 0.48, 0.72, 0.88 and
// 1. A size of zero is taken as one, so the table is never empty.
Zipf::Zipf(std::uint32_t n, double exponent) : cdf_(n ? n : 1) {
  double sum = 0;
  for (std::uint32_t i = 0; i < cdf_.size(); ++i) cdf_[i] = sum += std::pow(i + 1.0, -exponent);
  for (double& c : cdf_) c /= sum;
}

// Returns a rank counted from 0, by binary search for the first running sum that is not below the
// draw. In the table of four above, a draw of 0.5 passes 0.48 and stops at 0.72, which gives rank
// 1.
std::uint32_t Zipf::Draw(Random& r) const {
  const auto at = std::lower_bound(cdf_.begin(), cdf_.end(), r.Unit());
  // The clamp keeps the rank inside the table even if the search runs off its end.
  return static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(at - cdf_.begin(), cdf_.size() - 1));
}

// ---- User agents ----

namespace {

// The agents most requests come with, most common first (the browsers of
// the bundled sample and the fixtures, the large crawlers among them).
const struct {
  // Copied into the pool as it stands, not used as a template, so a percent sign here would need
  // no doubling.
  const char* text;
  AgentKind kind;
} kHeads[] = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
     AgentKind::kBrowser},
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", AgentKind::kCrawler},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 "
     "Mobile/15E148 Safari/604.1",
     AgentKind::kBrowser},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_6) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 "
     "Safari/605.1.15",
     AgentKind::kBrowser},
    {"curl/8.5.0", AgentKind::kTool},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0", AgentKind::kBrowser},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", AgentKind::kCrawler},
    {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36",
     AgentKind::kBrowser},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 "
     "Edg/131.0.0.0",
     AgentKind::kBrowser},
    {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", AgentKind::kCrawler},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0", AgentKind::kBrowser},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", AgentKind::kCrawler},
    {"Mozilla/5.0 (X11; Linux x86_64) Fixture/1.0", AgentKind::kBrowser},
    {"Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)", AgentKind::kCrawler},
    {"python-requests/2.31.0", AgentKind::kTool},
    {"-", AgentKind::kTool},
};

// Templates for Format, with at most four conversions, all %u. One without conversions yields a
// single text, so it can enter a pool only once, and the first of these not at all once the same
// text has come in from kHeads.
const char* const kCrawlers[] = {
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/%u.0.%u.%u "
    "Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm) "
    "Chrome/%u.0.%u.%u Safari/537.36",
    "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
    "Mozilla/5.0 (compatible; DotBot/1.%u; +https://opensiteexplorer.org/dotbot; help@moz.com)",
    "Mozilla/5.0 (compatible; MJ12bot/v1.4.%u; http://mj12bot.com/)",
    "Mozilla/5.0 (Linux; Android 7.0;) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; "
    "PetalBot;+https://webmaster.petalsearch.com/site/petalbot)",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.%u "
    "Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.%u; +https://openai.com/gptbot)",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; +claudebot@anthropic.com)",
    "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)",
    "Twitterbot/1.0",
    "DuckDuckBot/1.%u; (+http://duckduckgo.com/duckduckbot.html)",
    "Mozilla/5.0 (compatible; SeznamBot/4.0; +https://o-seznam.cz/napoveda/vyhledavani/en/seznambot-crawler/)",
    "Mozilla/5.0 (compatible; Bytespider; spider-feedback@bytedance.com) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/%u.0.0.0 Safari/537.36",
    "Mozilla/5.0 (compatible; DataForSeoBot/1.0; +https://dataforseo.com/dataforseo-bot)",
    "Mozilla/5.0 (compatible; BLEXBot/1.0; +http://webmeup-crawler.com/)",
    "Mozilla/5.0 (compatible; archive.org_bot +http://archive.org/details/archive.org_bot) Zeno/%u warc/v0.8.%u",
    "Sogou web spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)",
    "Mozilla/5.0 (compatible; crawler-%u.example-%u.net; +https://example-%u.net/bot)",
};

// Templates under the same rules as kCrawlers, but TailAgent passes their values in another order.
const char* const kTools[] = {
    "curl/%u.%u.%u",
    "Wget/1.%u.%u",
    "python-requests/2.%u.%u",
    "Python-urllib/3.%u",
    "Go-http-client/1.1",
    "Go-http-client/2.0",
    "okhttp/4.%u.%u",
    "Java/17.0.%u",
    "axios/1.%u.%u",
    "node-fetch/1.0 (+https://github.com/bitinn/node-fetch)",
    "Apache-HttpClient/4.5.%u (Java/11.0.%u)",
    "UptimeRobot/2.0; http://www.uptimerobot.com/",
    "Mozilla/5.0 (compatible; monitor-%u/%u.%u)",
    "Feedly/1.0 (+http://www.feedly.com/fetcher.html; %u subscribers)",
    "WhatsApp/2.%u.%u.%u A",
    "Slackbot-LinkExpanding 1.0 (+https://api.slack.com/robots)",
    "Mozilla/5.0 zgrab/0.x",
    "Mozilla/5.0 (Windows NT %u.%u; rv:%u.0) Scanner/%u",
    "libwww-perl/6.%u",
    "masscan/1.%u (https://github.com/robertdavidgraham/masscan)",
};

// Each draw in its own declaration: the order in which a call's arguments
// are evaluated is the compiler's choice, and the texts must not depend on it.
std::string Browser(Random& r) {
  // All six values are drawn before the family is looked at, so each call takes the same number of
  // draws whichever branch it ends in.
  const unsigned family = r.Below(10), chrome = 100 + r.Below(32), build = 4000 + r.Below(2800);
  const unsigned patch = r.Below(250), os = r.Below(8), minor = r.Below(7);
  switch (family) {
    case 0:
    case 1:
    case 2:
      return Format(
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%u.0.%u.%u "
          "Safari/537.36",
          chrome, build, patch);
    case 3:
      return Format(
          "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_%u) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%u.0.%u.%u "
          "Safari/537.36",
          os, chrome, build, patch);
    case 4: {
      // The model follows from the last digit of the patch number, which is also printed: patch
      // 123 always goes with entry 3, "Pixel 8 Pro".
      static const char* const kPhones[] = {"SM-G991B", "SM-A536B", "Pixel 7",    "Pixel 8 Pro", "M2101K6G",
                                            "CPH2451",  "SM-S918B", "moto g(60)", "RMX3363",     "2201117TG"};
      // The format is put together around the model name, so a name in kPhones must not contain a
      // percent sign.
      std::string format = "Mozilla/5.0 (Linux; Android %u; ";
      format += kPhones[patch % 10];
      format += ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%u.0.%u.%u Mobile Safari/537.36";
      return Format(format.c_str(), 10 + os % 5, chrome, build, patch);
    }
    case 5:
    case 6:
      // Both version numbers repeat the same values, so the two agree within a text. There are
      // only 4 * 7 = 28 different texts here, though a fifth of the draws land in this branch; a
      // pool soon has them all and drops the repeats.
      return Format(
          "Mozilla/5.0 (iPhone; CPU iPhone OS %u_%u like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          "Version/%u.%u Mobile/15E148 Safari/604.1",
          15 + os % 4, minor, 15 + os % 4, minor);
    case 7:
      // The parity of the patch number picks the platform, as the number itself is not printed in
      // this family. That makes 2 * 32 * 4 = 256 different texts.
      return Format(patch % 2 ? "Mozilla/5.0 (X11; Linux x86_64; rv:%u.0) Gecko/20100101 Firefox/%u.%u"
                              : "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:%u.0) Gecko/20100101 Firefox/%u.%u",
                    chrome, chrome, minor % 4);
    case 8:
      return Format(
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%u.0.%u.%u "
          "Safari/537.36 Edg/%u.0.0.0",
          chrome, build, patch, chrome);
    default:
      return Format(
          "Mozilla/5.0 (Linux; Android %u; SAMSUNG SM-A%u5F) AppleWebKit/537.36 (KHTML, like Gecko) "
          "SamsungBrowser/%u.0 Chrome/%u.0.0.0 Mobile Safari/537.36",
          10 + os % 5, 10 + patch % 80, 18 + minor, chrome);
  }
}

// Draws one agent from outside the fixed heads: 78 in 100 are browsers, 12 crawlers and 10 tools.
// The four numbers are drawn first even when a browser is made and they go unused. The result may
// repeat an earlier text; the AgentPool constructor sorts that out.
Agent TailAgent(Random& r) {
  const unsigned pick = r.Below(100), a = r.Below(140), b = r.Below(100), c = r.Below(30), d = r.Below(20);
  // A long tail is mostly browsers' versions and devices; crawlers and
  // libraries are about a fifth of its distinct texts.
  if (pick < 78) return {Browser(r), AgentKind::kBrowser};
  if (pick < 90)
    return {Format(kCrawlers[r.Below(sizeof kCrawlers / sizeof kCrawlers[0])], a, b, c, d), AgentKind::kCrawler};
  // The smallest range, 0 to 19, goes first because the first conversion is often a major or minor
  // version, as in curl/7.42.113.
  return {Format(kTools[r.Below(sizeof kTools / sizeof kTools[0])], d, b, a, c), AgentKind::kTool};
}

}  // namespace

// Fills the list with the fixed heads, then with tail agents until it holds the number asked for.
// An agent's place in the list is its popularity rank, so the heads come first. The share of draws
// taken in turn is set so that the whole list comes round about once: 5000 agents over 1000000
// lines give 5000 per million. It is capped at a tenth of the draws, so a list that is long for
// its lines is not gone through in full. The line count affects only this share, not the texts.
AgentPool::AgentPool(std::uint32_t distinct, std::uint64_t lines, std::uint64_t seed)
    : popularity_(distinct ? distinct : 1, 1.0),
      inTurnPerMillion_(
          static_cast<std::uint32_t>(std::min<std::uint64_t>(100000, distinct * 1000000ULL / (lines ? lines : 1)))) {
  const std::uint32_t n = distinct ? distinct : 1;
  std::unordered_set<std::string> seen;
  for (const auto& head : kHeads) {
    // A pool smaller than the heads gets just the first of them and no tail.
    if (agents_.size() == n) break;
    agents_.push_back({head.text, head.kind});
    // Recorded so that the tail cannot bring a head in a second time under a lower rank.
    seen.insert(head.text);
  }
  // The pool has a generator of its own, which starts from another state than one made from the
  // plain seed. For one seed, a smaller pool's list is the beginning of a larger one's.
  Random r(seed ^ 0x6a09e667f3bcc908ULL);
  // Ends only when enough different texts have turned up. The variety comes mainly from the
  // browsers: the first family alone allows 32 * 2800 * 250, or 22.4 million.
  while (agents_.size() < n) {
    Agent agent = TailAgent(r);
    // A text drawn again is dropped: the tail's families then hold as many
    // texts as their versions allow, and the list as many distinct agents
    // as it was asked for.
    if (!seen.insert(agent.text).second) continue;
    agents_.push_back(std::move(agent));
  }
}

// Mixes two ways of choosing: a small share goes through the list in turn, so that rare agents
// appear at all, and the rest follows popularity. Taking a turn advances a counter in the pool, so
// the method is not const and a pool shared between threads needs a lock.
const Agent& AgentPool::Draw(Random& r) {
  if (r.Below(1000000) < inTurnPerMillion_) return agents_[inTurn_++ % agents_.size()];
  return agents_[popularity_.Draw(r)];
}

// ---- URLs and statuses ----

namespace {

// A page path is the prefix, a slug and the suffix. The weights must add up to 1000 for Pick.
const struct {
  const char* prefix;
  const char* suffix;
  int perMille;
} kSections[] = {{"/blog/2026/", "", 220}, {"/docs/", "", 160},        {"/", "/", 90},
                 {"/shop/item/", "", 110}, {"/static/js/", ".js", 90}, {"/static/css/", ".css", 60},
                 {"/img/", ".png", 110},   {"/api/v2/", "", 60},       {"/tag/", "/", 40},
                 {"/category/", "/", 30},  {"/feed/", ".xml", 20},     {"/video/", ".mp4", 10}};

// What scanners ask every site for, most common first.
const char* const kProbes[] = {"/wp-login.php",
                               "/.env",
                               "/xmlrpc.php",
                               "/wp-admin/setup-config.php",
                               "/.git/config",
                               "/favicon.ico",
                               "/robots.txt",
                               "/apple-touch-icon.png",
                               "/phpmyadmin/index.php",
                               "/admin.php",
                               "/vendor/phpunit/phpunit/src/Util/PHP/eval-stdin.php",
                               "/cgi-bin/luci/;stok=/locale",
                               "/.aws/credentials",
                               "/config.json",
                               "/backup.zip",
                               "/wp-content/plugins/wp-file-manager/readme.txt",
                               "/server-status",
                               "/.DS_Store",
                               "/owa/auth/logon.aspx",
                               "/actuator/health",
                               "/index.php?s=/Index/think/app/invokefunction&function=call_user_func_array",
                               "/boaform/admin/formLogin",
                               "/HNAP1/",
                               "/.well-known/security.txt",
                               "/ads.txt",
                               "/sitemap.xml",
                               "/wp-includes/wlwmanifest.xml",
                               "/solr/admin/info/system?wt=json",
                               "/api/v1/pods",
                               "/telescope/requests"};
constexpr unsigned kProbeCount = sizeof kProbes / sizeof kProbes[0];

// Picked with equal chances, so the order carries no meaning, unlike that of kProbes.
const char* const kGuarded[] = {"/admin/",   "/account/settings", "/api/orders", "/wp-admin/", "/login?next=/account",
                                "/private/", "/api/v2/users/me",  "/dashboard"};

// Each draw in a statement of its own below too: the operands of + are
// evaluated in an order of the compiler's choosing.
std::string Query(Random& r) {
  // The shares are 40 campaign links, 20 click identifiers, 20 page numbers, 15 short searches and
  // 5 long queries in 100.
  const unsigned kind = r.Below(100);
  std::string query;
  if (kind < 40) {
    query = "?utm_source=";
    query += kWords[r.Below(kWordCount)];
    query += "&utm_medium=email&utm_campaign=";
    query += Slug(r, 2);
  } else if (kind < 60) {
    query = "?fbclid=" + RandomToken(r, 61);
  } else if (kind < 80) {
    query = "?page=" + std::to_string(2 + r.Below(40));
  } else if (kind < 95) {
    // The word count is drawn before Slug starts, since an argument is evaluated before the
    // function's body runs, so the order of draws is fixed here too.
    query = "?q=" + Slug(r, 1 + r.Below(4));
  } else {
    // Long queries: a search pasted whole, a tracking blob, an injection.
    query = "?q=" + Slug(r, 20 + r.Below(60));
    // The token runs from 100 to 999 characters, on top of a search of 20 to 79 words.
    query += "&ctx=" + RandomToken(r, 100 + r.Below(900));
  }
  return query;
}

}  // namespace

// Stores no paths, only two popularity tables. The one for missing pages has four ranks for each
// page, which Missing turns into variants of the page paths.
Site::Site(std::uint32_t pages) : pages_(pages ? pages : 1, 1.0), missing_(4 * (pages ? pages : 1), 1.0) {}

// Works out the path of a page from its rank, with a generator seeded by the rank, so a page keeps
// its path across calls and Site objects without being stored. Rank 0 is the home page. Nothing
// checks that two ranks get different paths.
std::string Site::PagePath(std::uint32_t rank) const {
  if (rank == 0) return "/";
  Random r(0xa0761d6478bd642fULL * (rank + 1));
  const auto& section = Pick(kSections, r);
  std::string path = section.prefix;
  // Only the blog section has a month, 01 to 12, between its prefix and the slug. The test
  // compares with the prefix in kSections, so the two must be changed together.
  if (path == "/blog/2026/") path += Format("%02u/", 1 + r.Below(12));
  // Adding two draws gives one to six words, with the middle lengths more frequent than the
  // extremes.
  const unsigned few = r.Below(3), more = r.Below(4), words = 1 + few + more;
  path += Slug(r, words);
  // The rank goes before the suffix, so a script keeps its extension, as in name-17.js.
  if (r.Below(4) == 0) path += "-" + std::to_string(rank);
  path += section.suffix;
  if (r.Below(7) == 3) path += Format("?id=%u", r.Below(5000));
  return path;
}

std::uint32_t Site::Rank(Random& r) const { return pages_.Draw(r); }

std::string Site::Page(Random& r) const {
  std::string path = PagePath(Rank(r));
  // The path is searched because PagePath may already have added an id, and a second question mark
  // must not follow. The percentage is drawn first in either case, so the number of draws up to
  // here does not depend on the path.
  if (r.Below(100) < 4 && path.find('?') == std::string::npos) path += Query(r);
  return path;
}

// Makes the URL of a request that ends in 404: 35 in 100 are scanners' probes, 40 variants of page
// paths and 25 random paths.
std::string Site::Missing(Random& r) const {
  const unsigned kind = r.Below(100);
  // Built on the first call and then shared by all sites, as it depends only on the number of
  // probes.
  static const Zipf probes(kProbeCount, 1.0);
  if (kind < 35) return kProbes[probes.Draw(r)];
  // Old and mistyped pages, the same few again and again.
  if (kind < 75) {
    // One rank decides the whole variant, so a popular rank repeats the same URL. With 1000 pages,
    // rank 7 takes the path of page 7, adds nothing in front (7 % 4 is 3) and loses the last
    // character (7 % 3 is 1), like a mistyped link; rank 1002 puts "/en" before the path of page 2
    // and keeps its end.
    const std::uint32_t rank = missing_.Draw(r);
    std::string path = PagePath(rank % pages_.Size());
    static const char* const kOld[] = {"/old", "/2019", "/en", ""};
    path = kOld[rank % 4] + path;
    if (rank % 3 == 1) path.pop_back();
    return path;
  }
  // Made up by a scanner: seen once.
  std::string path = "/" + Slug(r, 1 + r.Below(3));
  path += "/" + RandomToken(r, 6 + r.Below(24));
  if (r.Below(2)) path += ".php";
  return path;
}

// For requests that are refused: a third ask for a probe, here with equal chances instead of by
// popularity, and the others for an address from kGuarded.
std::string Site::Guarded(Random& r) const {
  if (r.Below(3) == 0) return kProbes[r.Below(kProbeCount)];
  return kGuarded[r.Below(sizeof kGuarded / sizeof kGuarded[0])];
}

int Status(Random& r) {
  // The bundled sample's mix, in thousandths, with nginx's 499 added.
  static const struct {
    // The weights must add up to 1000, so a status can be added only by taking its share from
    // others.
    int status;
    int perMille;
  } kMix[] = {{200, 724}, {206, 8},   {301, 22}, {302, 17}, {304, 31}, {400, 6}, {401, 11},
              {403, 11},  {404, 131}, {405, 6},  {499, 5},  {500, 14}, {502, 6}, {503, 8}};
  return Pick(kMix, r).status;
}

// The remaining statuses, errors such as 500 and 499 included, get ordinary pages, so one URL can
// turn up with several statuses.
std::string UrlFor(int status, const Site& site, Random& r) {
  if (status == 404) return site.Missing(r);
  if (status == 401 || status == 403 || status == 405) return site.Guarded(r);
  return site.Page(r);
}

// ---- Referrers ----

namespace {

std::string SearchEngine(Random& r) {
  static const char* const kGoogles[] = {"https://www.google.de/", "https://www.google.co.uk/",
                                         "https://www.google.fr/", "https://www.google.co.in/"};
  const unsigned kind = r.Below(100);
  if (kind < 55) return "https://www.google.com/";
  // Reuses the draw, which is 55 to 64 here, to choose the country: 56 gives the first entry and
  // 55 the last.
  if (kind < 65) return kGoogles[kind % 4];
  if (kind < 80) return "https://www.bing.com/search?q=" + Slug(r, 1 + r.Below(5)) + "&form=QBLH";
  if (kind < 90) return "https://duckduckgo.com/";
  if (kind < 95) return "https://yandex.ru/search/?text=" + Slug(r, 1 + r.Below(4)) + "&lr=213";
  return "https://www.baidu.com/s?wd=" + Slug(r, 1 + r.Below(3));
}

std::string OtherSite(Random& r) {
  const unsigned kind = r.Below(100);
  if (kind < 35) return "https://t.co/" + RandomToken(r, 10);
  if (kind < 55) return "https://www.facebook.com/";
  // The percent signs are literal because this text does not go through Format.
  if (kind < 65) return "https://l.facebook.com/l.php?u=https%3A%2F%2Fwww.example.com%2F&h=" + RandomToken(r, 40);
  if (kind < 80) return "https://news.ycombinator.com/item?id=" + std::to_string(42000000 + r.Below(200000));
  std::string text;
  if (kind < 90) {
    text = "https://www.reddit.com/r/" + Slug(r, 1);
    text += "/comments/" + RandomToken(r, 6);
  } else {
    // Up to 3000 host names, so that many sites refer only now and then.
    text = Format("https://blog-%u.example.net", r.Below(3000));
  }
  // Ends both the discussion links and the blog links with a title of two to five words.
  text += "/" + Slug(r, 2 + r.Below(4)) + "/";
  return text;
}

// Referrer spam: made-up shops and casinos, some with a query that runs
// to thousands of characters.
std::string Spam(Random& r) {
  static const char* const kTlds[] = {"xyz", "top", "ru", "info", "site", "online"};
  // The number and the ending are drawn ahead of the name that precedes them in the text; swapping
  // the statements would change the output for a given seed.
  const unsigned site = r.Below(400), tld = r.Below(6);
  std::string text = "http://" + Slug(r, 2 + r.Below(3));
  text += Format("-%u.", site) + kTlds[tld] + "/";
  // One in five gets the long query: 40 to 239 words and a token of 200 to 2999 characters.
  if (r.Below(5) == 0) {
    text += "?" + Slug(r, 40 + r.Below(200));
    text += "&ref=" + RandomToken(r, 200 + r.Below(2800));
  }
  return text;
}

}  // namespace

// Returns "-" where no referrer is sent. Nine in ten crawlers and tools stop at the first test;
// the tenth is treated like a browser, for which 28 in 100 have none, 52 come from the site
// itself, 12 from a search engine, 5 from another site and 3 are spam.
std::string Referrer(AgentKind kind, const Site& site, Random& r) {
  // Crawlers and libraries seldom send one.
  if (kind != AgentKind::kBrowser && r.Below(10) != 0) return "-";
  const unsigned pick = r.Below(1000);
  if (pick < 280) return "-";
  // Uses PagePath and not Page, so an internal referrer never carries one of the queries that
  // Query adds, though the path may have its own id.
  if (pick < 800) return "https://www.example.com" + site.PagePath(site.Rank(r));
  if (pick < 920) return SearchEngine(r);
  if (pick < 970) return OtherSite(r);
  return Spam(r);
}

}  // namespace traffic
