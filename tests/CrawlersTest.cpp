// Crawlers told from people by their user agents with uap-core's rules:
// the classification of real agents, the rules' reading and first-match
// order, and --crawlers keep|drop|only end to end, whose tables partition
// the hits exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/crawlers/AgentCache.h"
#include "app/crawlers/CrawlerClassifier.h"
#include "app/crawlers/UapRegexes.h"
#include "host/HostError.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

const char kGooglebot[] = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
const char kBingbot[] = "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)";
const char kChrome[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const char kIphone[] =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.1 Mobile/15E148 Safari/604.1";

const CrawlerClassifier& Installed() {
  static const CrawlerClassifier* classifier =
      new CrawlerClassifier(UapRegexes::Load(UapRegexes::kDefaultPath), UapRegexes::kDefaultPath);
  return *classifier;
}

// The agents an operator sees in a day's log, as uap-core classes them.
TEST(CrawlerClassifierTest, TellsRealAgentsApartAsUapCoreDoes) {
  const struct {
    const char* agent;
    bool crawler;
  } cases[] = {
      {kGooglebot, true},
      {kBingbot, true},
      {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.6099.71 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
       true},
      {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", true},
      {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", true},
      {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", true},
      {"curl/7.88.1", false},
      {kChrome, false},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", false},
      {kIphone, false},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile "
       "Safari/537.36",
       false},
      {"", false},
      {"-", false},
  };
  CrawlerClassifier::Matcher matcher(Installed());
  for (const auto& c : cases) {
    EXPECT_EQ(c.crawler, matcher.IsCrawler(c.agent, std::string(c.agent).size())) << c.agent;
  }
}

// The cache answers as the rules do, runs them once per agent, reads a
// W3C agent's "+" as a blank and takes no agent for a person's.
TEST(CrawlerClassifierTest, TheCacheAnswersAsTheRulesOncePerAgent) {
  KnownAgents known;
  AgentCache cache(Installed(), known);
  const std::string bot = kGooglebot, person = kChrome;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cache.IsCrawler(bot.data(), bot.size(), false));
    EXPECT_FALSE(cache.IsCrawler(person.data(), person.size(), false));
  }
  EXPECT_EQ(2u, cache.classified());
  // Datanyze's rule holds blanks: logged by IIS, they are "+".
  const std::string blanks = "Mozilla/5.0 (X11; Datanyze; Linux x86_64) AppleWebKit/537.36";
  std::string plus = blanks;
  for (char& c : plus) c = c == ' ' ? '+' : c;
  EXPECT_TRUE(cache.IsCrawler(blanks.data(), blanks.size(), false));
  EXPECT_TRUE(cache.IsCrawler(plus.data(), plus.size(), true));
  EXPECT_FALSE(cache.IsCrawler(nullptr, 0, false));
  EXPECT_FALSE(cache.IsCrawler(nullptr, 0, true));
  // A hostile agent of a megabyte is classified by its first bytes.
  const std::string huge = bot + std::string(1 << 20, 'x');
  EXPECT_TRUE(cache.IsCrawler(huge.data(), huge.size(), false));
}

// A batch's agents are answered in the order asked, each distinct one
// classified once, a "+" for a blank read as a blank.
TEST(CrawlerClassifierTest, ABatchClassifiesEachDistinctAgentOnce) {
  KnownAgents known;
  AgentCache cache(Installed(), known);
  const std::string datanyze = "Mozilla/5.0 (X11; Datanyze; Linux x86_64) AppleWebKit/537.36";
  std::string plus = datanyze;
  for (char& c : plus) c = c == ' ' ? '+' : c;
  const struct {
    std::string agent;
    bool plusBlanks;
    bool crawler;
  } asked[] = {
      {kChrome, false, false}, {kGooglebot, false, true}, {"", false, false},        {kChrome, false, false},
      {plus, true, true},      {datanyze, false, true},   {kGooglebot, false, true}, {plus, false, false},
  };
  cache.Begin();
  for (const auto& a : asked) cache.Ask(a.agent.data(), a.agent.size(), a.plusBlanks);
  cache.Classify();
  for (std::size_t i = 0; i < sizeof asked / sizeof *asked; ++i) EXPECT_EQ(asked[i].crawler, cache.Answer(i)) << i;
  // Chrome, Googlebot, Datanyze's, and Datanyze's with its "+" kept.
  EXPECT_EQ(4u, cache.classified());
}

// The shared table holds at most its bytes: past them, a shard starts
// again, and what it answers is still each agent's own class.
TEST(CrawlerClassifierTest, TheSharedTableForgetsButNeverMistakes) {
  KnownAgents known;
  const std::size_t count = KnownAgents::kMostBytes / 1000 * 3 / 2;  // half as many bytes again
  std::vector<std::string> agents;
  for (std::size_t i = 0; i < count; ++i) agents.push_back(std::to_string(i) + std::string(1000, 'a' + i % 7));
  std::vector<KnownAgents::Query> queries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& a = agents[i];
    KnownAgents::Query q{a.data(), a.size(), KnownAgents::Hash(a.data(), a.size()), i};
    q.crawler = i % 3 == 0;
    queries.push_back(q);
  }
  std::sort(queries.begin(), queries.end(), [](const KnownAgents::Query& x, const KnownAgents::Query& y) {
    return KnownAgents::ShardOf(x.hash) < KnownAgents::ShardOf(y.hash);
  });
  known.Add(queries.data(), queries.size());
  for (KnownAgents::Query& q : queries) q.known = q.crawler = false;
  known.Find(queries.data(), queries.size());
  std::size_t held = 0;
  for (const KnownAgents::Query& q : queries) {
    if (!q.known) continue;
    ++held;
    EXPECT_EQ(q.index % 3 == 0, q.crawler) << q.index;
  }
  EXPECT_LT(held, count);
  EXPECT_GT(held, count / 4);
}

// The parsing threads share what they classified: an agent is classified
// once for all of them, and the same on every thread.
TEST(CrawlerClassifierTest, ThreadsShareTheAgentsTheyClassified) {
  KnownAgents known;
  const std::vector<std::string> agents = {kGooglebot, kChrome, kBingbot, kIphone};
  std::vector<std::unique_ptr<AgentCache>> caches;
  for (int i = 0; i < 4; ++i) caches.push_back(std::make_unique<AgentCache>(Installed(), known));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (auto& cache : caches) {
    threads.emplace_back([&agents, &wrong, &cache] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < agents.size(); ++i) {
          const std::string& a = agents[(i + round) % agents.size()];
          if (cache->IsCrawler(a.data(), a.size(), false) != (a == kGooglebot || a == kBingbot)) ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
  std::size_t classified = 0;
  for (auto& cache : caches) classified += cache->classified();
  // Two threads may classify one agent at once, before either has told.
  EXPECT_GE(classified, agents.size());
  EXPECT_LE(classified, agents.size() * caches.size());
  // After that, no thread classifies them again.
  AgentCache late(Installed(), known);
  for (const std::string& a : agents) late.IsCrawler(a.data(), a.size(), false);
  EXPECT_EQ(0u, late.classified());
}

// A list is read as uap-core says: the first rule that matches names the
// family, whether or not a later one would say "Spider"; $1 is the
// match's group; 'i' makes a rule ignore case.
TEST(CrawlerClassifierTest, TheFirstMatchingRuleNamesTheFamily) {
  const std::string rules =
      "user_agent_parsers:\n"
      "  - regex: '(Spider)Family/'\n"
      "  - regex: 'NoFamily'\n"
      "    family_replacement: 'Other'\n"
      "os_parsers:\n"
      "  - regex: 'Windows'\n"
      "device_parsers:\n"
      "  - regex: 'Phone.*Crawly'\n"
      "    device_replacement: 'Smartphone'\n"
      "  - regex: 'crawly'\n"
      "    regex_flag: 'i'\n"
      "    device_replacement: 'Spider'\n"
      "  - regex: 'Kind=(\\w+)'\n"
      "    device_replacement: '$1'\n";
  const CrawlerClassifier classifier(UapRegexes::Parse(rules, "rules"), "rules");
  CrawlerClassifier::Matcher m(classifier);
  const struct {
    const char* agent;
    bool crawler;
  } cases[] = {
      {"SpiderFamily/1.0", true},  // the user-agent family, from its group
      {"CRAWLY/2", true},          // ignoring case
      {"Phone Crawly/2", false},   // an earlier rule names another device
      {"Kind=Spider", true},       // $1
      {"Kind=Tablet", false},     {"Nothing at all", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.crawler, m.IsCrawler(c.agent, std::string(c.agent).size())) << c.agent;
  // The rules after the last that can name "Spider" are never run.
  EXPECT_EQ(1u, classifier.agentRules());
  EXPECT_EQ(3u, classifier.deviceRules());
}

// Files that are not uap-core's rules are refused, naming the file and
// the line.
TEST(CrawlerClassifierTest, RulesThatCannotBeReadAreRefusedWithTheirLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"user_agent_parsers: [\n", "rules: line 2: not YAML"},
      {"- a\n- b\n", "holds no mapping of rules"},
      {"user_agent_parsers:\n  - regex: 'a'\n", "has no device_parsers list"},
      {"device_parsers:\n  - regex: 'a'\n", "has no user_agent_parsers list"},
      {"user_agent_parsers:\n  - family_replacement: 'x'\ndevice_parsers: []\n", "line 3: a rule has no regex"},
      {"user_agent_parsers:\n  - 'text'\ndevice_parsers: []\n", "line 2: a rule is not a mapping"},
      {"user_agent_parsers: []\ndevice_parsers:\n  - regex: '(unclosed'\n", "line 3: the regex does not compile"},
  };
  for (const auto& c : cases) {
    try {
      const CrawlerClassifier classifier(UapRegexes::Parse(c.text, "rules"), "rules");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const HostError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
    }
  }
}

std::string Line(int status, const std::string& url, const std::string& agent) {
  return "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " 5 \"-\" \"" + agent + "\"\n";
}

class CrawlersRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    const struct {
      int status;
      const char* url;
      const char* agent;
      int times;
    } hits[] = {
        {404, "/wp-login.php", kGooglebot, 3},  {404, "/wp-login.php", kChrome, 1},
        {404, "/files/report.pdf", kIphone, 4}, {404, "/files/report.pdf", kBingbot, 2},
        {500, "/api/cart", kChrome, 2},         {410, "/old", "-", 1},
        {301, "/moved", kBingbot, 5},           {200, "/", kGooglebot, 7},
        {404, "/robots-only", kBingbot, 1},
    };
    for (const auto& h : hits) {
      for (int i = 0; i < h.times; ++i) log += Line(h.status, h.url, h.agent);
    }
    dir.Write("a.log", log);
  }

  ProgramResult Run(std::vector<std::string> extra, const std::string& state = "state") {
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "--top", "all",
                                     "--state",  dir.Path(state),      "-o",    dir.Path("report.html"),
                                     "--csv",    dir.Path("rows.csv")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Path("a.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  // The CSV's rows of the table of all requests: "status url" to hits.
  std::map<std::string, long> Rows() {
    std::map<std::string, long> rows;
    std::istringstream csv(dir.Read("rows.csv"));
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
      // table, status, url, hits, referrer, its kind; the fixture's fields
      // hold no comma and no quote, the table of all requests' name neither.
      line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
      if (fields.size() < 4 || fields[0].compare(0, 12, "All requests") != 0) continue;
      rows[fields[1] + " " + fields[2]] += std::stol(fields[3]);
    }
    return rows;
  }

  TempDir dir;
};

// drop and only split every row's hits between them, keep has them all;
// each choice's tables have names of their own, so their counts never mix
// in one state, and they go on over runs.
TEST_F(CrawlersRunTest, DropAndOnlyPartitionTheHitsExactly) {
  ProgramResult r = Run({"--crawlers", "keep"}, "keep.state");
  ASSERT_EQ(0, r.status) << r.err;
  const std::map<std::string, long> all = Rows();
  ASSERT_EQ(0, (r = Run({"--crawlers", "drop"}, "drop.state")).status) << r.err;
  const std::map<std::string, long> people = Rows();
  ASSERT_EQ(0, (r = Run({"--crawlers", "only", "--json", dir.Path("r.json")}, "only.state")).status) << r.err;
  const std::map<std::string, long> crawlers = Rows();
  EXPECT_NE(std::string::npos, dir.Read("r.json").find("\"crawlers\": {\"choice\": \"only\", \"requests\": 18, "
                                                       "\"failures\": 6, \"failures_classified\": 14, "
                                                       "\"left_out\": 8}"))
      << dir.Read("r.json");
  EXPECT_EQ((std::map<std::string, long>{
                {"404 /wp-login.php", 1}, {"404 /files/report.pdf", 4}, {"500 /api/cart", 2}, {"410 /old", 1}}),
            people);
  EXPECT_EQ((std::map<std::string, long>{
                {"404 /wp-login.php", 3}, {"404 /files/report.pdf", 2}, {"301 /moved", 5}, {"404 /robots-only", 1}}),
            crawlers);
  std::map<std::string, long> sum = people;
  for (const auto& [key, hits] : crawlers) sum[key] += hits;
  EXPECT_EQ(all, sum);
  EXPECT_NE(std::string::npos, r.out.find("6 failures of 14 from crawlers")) << r.out;
  const std::string page = dir.Read("report.html");
  EXPECT_NE(std::string::npos, page.find("All requests (crawlers only)"));
  EXPECT_NE(std::string::npos, page.find("<dt>Failures from crawlers</dt><dd>6 of 14 (42.9%)"));
  EXPECT_NE(std::string::npos, page.find("Requests from people, not counted (--crawlers only)</dt><dd>8"));
  // The next run of each choice adds its part of the new lines.
  dir.Append("a.log", Line(404, "/robots-only", kGooglebot) + Line(404, "/old", kChrome));
  ASSERT_EQ(0, (r = Run({"--crawlers", "drop"}, "drop.state")).status) << r.err;
  std::map<std::string, long> morePeople = people;
  morePeople["404 /old"] = 1;
  EXPECT_EQ(morePeople, Rows());
  ASSERT_EQ(0, (r = Run({"--crawlers", "only"}, "only.state")).status) << r.err;
  std::map<std::string, long> moreCrawlers = crawlers;
  moreCrawlers["404 /robots-only"] = 2;
  EXPECT_EQ(moreCrawlers, Rows());
  // The choice is the state's: another one on it would mark as read lines
  // that its tables never counted, and is refused with the state as it was.
  const std::string state = dir.Read("drop.state");
  r = Run({"--crawlers", "only"}, "drop.state");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("\"crawlers dropped\"")) << r.err;
  EXPECT_TRUE(state == dir.Read("drop.state"));
}

// The classification is the same on every parsing thread: one thread and
// four give the same page.
TEST_F(CrawlersRunTest, EveryThreadCountGivesTheSameTables) {
  std::string log;
  for (int i = 0; i < 20000; ++i) {
    log += Line(404, "/p" + std::to_string(i % 97), i % 3 == 0 ? kGooglebot : i % 3 == 1 ? kChrome : kIphone);
  }
  dir.Write("a.log", log);
  ProgramResult r = Run({"--crawlers", "drop", "--threads", "1", "--no-state"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string one = dir.Read("rows.csv");
  ASSERT_EQ(0, (r = Run({"--crawlers", "drop", "--threads", "4", "--no-state"})).status) << r.err;
  EXPECT_EQ(one, dir.Read("rows.csv"));
  EXPECT_NE(std::string::npos, r.out.find("6,667 failures of 20,000 from crawlers")) << r.out;
}

// The option's errors: a format without user agents is a usage error; a
// missing or damaged rules file ends the run before anything is written,
// and only when the option asks for the rules.
TEST_F(CrawlersRunTest, WrongUsesEndTheRunBeforeAnythingIsWritten) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--crawlers", "drop", "--format", "common"}, 2, "which the Common Log Format (--format common) does not log"},
      {{"--crawlers", "keep", "--log-format", "%h %t \"%r\" %>s"}, 2, "does not log"},
      {{"--crawlers", "sometimes"}, 2, "--crawlers wants keep, drop or only, not 'sometimes'"},
      {{"--uap-regexes", "/nonexistent.yaml"}, 2, "give --crawlers too"},
      {{"--crawlers", "keep", "--uap-regexes", "/nonexistent.yaml"},
       1,
       "the user-agent rules /nonexistent.yaml: No such file or directory"},
      {{"--crawlers", "keep", "--uap-regexes", dir.path()}, 1, "not a regular file"},
      {{"--crawlers", "drop", "--uap-regexes", dir.Path("bad.yaml")}, 1, "bad.yaml: line 2: not YAML"},
  };
  dir.Write("bad.yaml", "user_agent_parsers: [\n");
  for (const auto& c : cases) {
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(c.status, r.status) << c.message;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(dir.Exists("report.html")) << c.message;
    EXPECT_FALSE(dir.Exists("state")) << c.message;
  }
  // Without the option no rules are read.
  ASSERT_EQ(0, Run({}).status);
  // A log whose lines name no user agent is counted, and the run says so.
  dir.Write("a.log", "#Fields: date time cs-uri-stem sc-status\n2026-12-22 10:00:00 /a 404\n");
  const ProgramResult r = Run({"--crawlers", "drop", "--format", "w3c", "--no-state"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("--crawlers: none of the 1 request read in this run names a user agent"))
      << r.err;
}

}  // namespace
