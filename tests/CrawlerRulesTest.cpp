// The crawler classes with the rules passed over that an agent cannot
// match, held to the same classes with every rule run: on every agent of
// the fixtures and on agents made up, browsers', crawlers' and odd ones,
// many of them made of the rules' own texts, so that many rules match and
// many come close. And the texts read from expressions, case by case.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/crawlers/CrawlerClassifier.h"
#include "app/crawlers/RequiredLiterals.h"
#include "app/crawlers/UapRegexes.h"

namespace {

using Clauses = std::vector<std::vector<std::string>>;

// Each expected value is a list of clauses that must all hold, and a clause holds when one of its
// texts is in the agent, in lower case. "(Yandex|Bing)Bot" so asks for "yandex" or "bing", and
// also for "bot". A lone byte makes no clause: "ab?cd" gives "cd" but not "a". An empty list means
// that nothing can be required of an agent, which is the answer for syntax that is not read.
TEST(RequiredLiteralsTest, SaysOnlyWhatEveryMatchHolds) {
  const struct {
    const char* regex;
    Clauses clauses;
  } cases[] = {
      {"(Googlebot)/(\\d+)", {{"googlebot"}}},
      {"Mozilla.{0,50}Gecko", {{"mozilla"}, {"gecko"}}},
      {"(Yandex|Bing)Bot", {{"yandex", "bing"}, {"bot"}}},
      {"ab?cd", {{"cd"}}},
      {"x+yz", {{"xyz"}}},
      {"ab{2}c", {{"ab"}, {"bc"}}},
      {"[Bb]ot[sS]", {{"bots"}}},
      {"[a-z]ot|bot", {{"ot", "bot"}}},
      {"[a-z]o|bot", {}},  // an alternative with no text
      {"Crawl(?:er|)", {{"crawl"}}},
      {"(?:Pro)?Spider", {{"spider"}}},
      {"\\.NET CLR", {{".net clr"}}},
      {"a\\bc\\d\\sxy", {{"xy"}}},
      {"(?i)bot", {}},  // an option inside: not read
      {"(?=bot)bot", {}},
      {"(bot)\\1", {}},
      {"\\x41BC", {}},
      {"[[:alpha:]]bot", {}},
      {"bot{", {}},
      {"(unclosed", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.clauses, RequiredLiterals(c.regex)) << c.regex;
}

const CrawlerClassifier& Installed() {
  // Loaded at the first call and never deleted, so the rules are compiled once for all the tests
  // of a process.
  static const CrawlerClassifier* classifier =
      new CrawlerClassifier(UapRegexes::Load(UapRegexes::kDefaultPath), UapRegexes::kDefaultPath);
  return *classifier;
}

// Every quoted field and every blank-separated field of every line of the
// fixtures: their agents, whatever the format, and more.
std::vector<std::string> FixtureAgents() {
  const char* files[] = {
      "tests/formats/apache-combined.log", "tests/formats/apache-timed.log", "tests/formats/apache-vhost_combined.log",
      "tests/formats/caddy.log",           "tests/formats/iis-w3c.log",      "tests/formats/nginx-combined.log",
      "tests/formats/nginx-custom.log",    "tests/formats/nginx-json.log",   "examples/access.log"};
  // The set drops repeats and hands the agents back sorted, so their order doesn't depend on the
  // files.
  std::set<std::string> agents;
  for (const char* name : files) {
    std::ifstream in(std::string(TARNWELL_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    for (std::string line; std::getline(in, line);) {
      // Quotes are taken in pairs: after a closing one the search goes on behind it, so the text
      // between two fields is not taken for a field. A quote left without a partner ends the
      // line's search.
      for (std::size_t open = line.find('"'); open != std::string::npos;) {
        const std::size_t close = line.find('"', open + 1);
        if (close == std::string::npos) break;
        agents.insert(line.substr(open + 1, close - open - 1));
        open = line.find('"', close + 1);
      }
      std::istringstream fields(line);
      for (std::string f; fields >> f;) {
        agents.insert(f);
        // The field goes in a second time with each "+" as a blank, the way W3C logs write blanks.
        // Without a "+" it is the same text and the set ignores it.
        for (char& c : f) c = c == '+' ? ' ' : c;
        agents.insert(f);
      }
    }
  }
  return std::vector<std::string>(agents.begin(), agents.end());
}

// Made-up agents, the same on every machine.
class AgentMaker {
 public:
  explicit AgentMaker(const UapRegexes& rules) {
    for (const auto* list : {&rules.agents, &rules.devices}) {
      for (const UapRule& r : *list) regexes_.push_back(r.regex);
    }
  }

  // Cases 2, 3 and 6 start from a rule's own text, so that agents match or nearly match; 5 falls
  // to the default.
  std::string Next() {
    switch (Pick(7)) {
      case 0:
        return Browser();
      case 6:
        return FromRule();
      case 1:
        return "Mozilla/5.0 (compatible; " + Word() + "/" + Version() + "; +http://" + Word() + ".com/bot.html)";
      case 2:
        return Mutated(FromRule());
      case 3:
        return Browser() + " " + Mutated(FromRule());
      case 4:
        return Mutated(Browser());
      default:
        return Odd();
    }
  }

 private:
  // Gives 0 to n - 1, and n must not be 0. The remainder is used because the standard fixes the
  // numbers of mt19937 but leaves those of its distributions to each library.
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::string Version() { return std::to_string(Pick(130)) + "." + std::to_string(Pick(10)); }

  std::string Word() {
    const char* words[] = {"Googlebot",
                           "bingbot",
                           "AhrefsBot",
                           "crawler",
                           "Spider",
                           "Slurp",
                           "python-requests",
                           "curl",
                           "Wget",
                           "Java",
                           "okhttp",
                           "Go-http-client",
                           "facebookexternalhit",
                           "scan",
                           "Robot",
                           "feedfetcher",
                           "Apache-HttpClient",
                           "HeadlessChrome"};
    return words[Pick(sizeof words / sizeof *words)];
  }

  std::string Browser() {
    const char* systems[] = {"Windows NT 10.0; Win64; x64",
                             "Macintosh; Intel Mac OS X 10_15_7",
                             "X11; Linux x86_64",
                             "Linux; Android 13; SM-G991B",
                             "Linux; Android 10; K",
                             "iPhone; CPU iPhone OS 17_1 like Mac OS X",
                             "iPad; CPU OS 16_6 like Mac OS X",
                             "Linux; Android 12; Pixel 6 Build/SQ3A.220705.004",
                             "Linux; U; Android 4.4.2; en-us; GT-I9505 Build/KOT49H",
                             "X11; CrOS x86_64 14541.0.0"};
    const std::string system = systems[Pick(sizeof systems / sizeof *systems)];
    switch (Pick(3)) {
      case 0:
        return "Mozilla/5.0 (" + system + ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + Version() +
               ".0.0 Mobile Safari/537.36";
      case 1:
        return "Mozilla/5.0 (" + system + "; rv:" + Version() + ") Gecko/20100101 Firefox/" + Version();
      default:
        return "Mozilla/5.0 (" + system + ") AppleWebKit/605.1.15 (KHTML, like Gecko) Version/" + Version() +
               " Mobile/15E148 Safari/604.1";
    }
  }

  // A rule's expression read as a text: its classes and repeats made
  // into bytes that match them, mostly.
  std::string FromRule() {
    // At least one rule must have been loaded, or Pick would divide by zero.
    const std::string& re = regexes_[Pick(regexes_.size())];
    std::string out;
    for (std::size_t i = 0; i < re.size(); ++i) {
      const char c = re[i];
      if (c == '\\' && i + 1 < re.size()) {
        // An escape other than \d, \s and \w gives its own letter: "\." becomes "." but "\b"
        // becomes "b", one reason why the text matches only mostly.
        const char e = re[++i];
        out += e == 'd' ? static_cast<char>('0' + Pick(10)) : e == 's' ? ' ' : e == 'w' ? 'x' : e;
      } else if (c == '[') {
        // The search starts past the first member, which stands for the whole class: "[a-z]"
        // becomes "a". A negated class becomes "_".
        const std::size_t close = re.find(']', i + 2);
        if (close == std::string::npos) continue;
        out += re[i + 1] == '^' ? '_' : re[i + 1];
        i = close;
      } else if (c == '.') {
        // One of the 95 printable ASCII bytes, from the blank to "~".
        out += static_cast<char>(' ' + Pick(95));
      } else if (std::string("()?*+^$").find(c) == std::string::npos) {
        // Only these signs are dropped; bars and braces stay. "(Googlebot)/(\d+)" gives a text
        // like "Googlebot/7", and "(Yandex|Bing)Bot" gives "Yandex|BingBot", which still matches
        // by its second half.
        out += c;
      }
    }
    return out;
  }

  std::string Mutated(std::string s) {
    // Makes up to three edits, and none in one case of four. It stops once the text is empty, as
    // there is no position left to pick.
    for (std::size_t n = Pick(4); n > 0 && !s.empty(); --n) {
      const std::size_t at = Pick(s.size());
      switch (Pick(5)) {
        case 0:
          s.erase(at, 1);
          break;
        case 1:
          s.insert(at, 1, s[at]);
          break;
        case 2:
          // Bytes that are no letters change too: a blank becomes a NUL, so agents have to be
          // passed on with their size.
          s[at] = static_cast<char>(s[at] ^ 0x20);  // the other case, for a letter
          break;
        case 3:
          s.insert(at, std::to_string(Pick(1000)));
          break;
        default:
          s.insert(at, Word());
      }
    }
    return s;
  }

  std::string Odd() {
    std::string s;
    switch (Pick(4)) {
      case 0:
        // Any byte may come up, NUL and those above 127 included.
        for (std::size_t n = Pick(200); n > 0; --n) s += static_cast<char>(Pick(256));
        return s;
      case 1:
        // Up to 2,999 repeats of one byte, for rules whose repeats could run long.
        return std::string(Pick(3000), "x/ ;("[Pick(5)]);
      case 2: {
        s = Browser();
        for (char& c : s) c = c == ' ' ? '+' : c;
        return s;
      }
      default:
        // Up to two line feeds at the end, since in Perl's syntax "$" also matches before a final
        // one.
        return Word() + "/" + Version() + std::string(Pick(3), '\n');
    }
  }

  // The fixed seed lets a failing agent come up again in the next run.
  std::mt19937 random_{20270101};
  std::vector<std::string> regexes_;
};

// With true as the last argument every rule is run, with false those that cannot match are passed
// over. One matcher serves all the agents, so anything it carried from one to the next would show
// as well. The first difference ends the loop, which keeps a failure's output short.
void ExpectTheSameFirstRules(const std::vector<std::string>& agents) {
  CrawlerClassifier::Matcher matcher(Installed());
  for (const std::string& a : agents) {
    const auto every = matcher.FirstRules(a.data(), a.size(), true);
    const auto passed = matcher.FirstRules(a.data(), a.size(), false);
    ASSERT_EQ(every, passed) << "agent: " << a;
  }
}

TEST(CrawlerRulesTest, TheFixturesAgentsMatchTheRulesTheyMatchWithEveryRuleRun) {
  const std::vector<std::string> agents = FixtureAgents();
  // Guards against a comparison that passes because hardly any agents were read.
  ASSERT_GT(agents.size(), 100u);
  ExpectTheSameFirstRules(agents);
}

// The 100,000 made-up agents, in four parts that run side by side.
class MadeUpAgentsTest : public ::testing::TestWithParam<int> {
 protected:
  // kAgents must divide evenly by kParts, or the last agents would be in no part.
  static constexpr int kAgents = 100000, kParts = 4;

  // Made once per process and always in full, because each agent depends on the random numbers
  // drawn before it. A part then takes its own slice: part 2 has the agents 50,000 to 74,999.
  static const std::vector<std::string>& Agents() {
    static const std::vector<std::string>* agents = [] {
      AgentMaker maker(UapRegexes::Load(UapRegexes::kDefaultPath));
      auto* made = new std::vector<std::string>;
      for (int i = 0; i < kAgents; ++i) made->push_back(maker.Next());
      return made;
    }();
    return *agents;
  }
  std::vector<std::string> Part() const {
    const auto begin = Agents().begin() + GetParam() * kAgents / kParts;
    return std::vector<std::string>(begin, begin + kAgents / kParts);
  }
};

TEST_P(MadeUpAgentsTest, MatchTheRulesTheyMatchWithEveryRuleRun) {
  ExpectTheSameFirstRules(Part());
  // The agents reach many rules, and crawlers' and people's alike.
  CrawlerClassifier::Matcher matcher(Installed());
  std::set<int> reached;
  std::size_t crawlers = 0;
  for (const std::string& a : Part()) {
    const auto first = matcher.FirstRules(a.data(), a.size(), false);
    reached.insert(first.first);
    // The offset keeps the pair's second number apart from the first in the one set, as long as
    // the first stays below 1000.
    reached.insert(1000 + first.second);
    crawlers += matcher.IsCrawler(a.data(), a.size()) ? 1 : 0;
  }
  // These bounds hold for each part of 25,000 agents: more than 2,500 and fewer than 22,500 must
  // be crawlers. They show that the comparison above had real matches to compare.
  EXPECT_GT(reached.size(), 300u);
  EXPECT_GT(crawlers, Part().size() / 10);
  EXPECT_LT(crawlers, Part().size() * 9 / 10);
}

// The range has to name every part: raise kParts alone and the agents of the new parts go
// untested.
INSTANTIATE_TEST_SUITE_P(Parts, MadeUpAgentsTest, ::testing::Range(0, 4));

// The comparisons above would also pass if no rule were ever passed over, so this test checks that
// the index does its work. Fewer than one rule in ten may be left out of it: of 1,000 rules, at
// most 99. Multiplying instead of dividing avoids rounding.
TEST(CrawlerRulesTest, MostRulesAreIndexed) {
  const CrawlerClassifier& c = Installed();
  EXPECT_LT(c.unindexedRules() * 10, c.agentRules() + c.deviceRules()) << c.unindexedRules();
}

}  // namespace
