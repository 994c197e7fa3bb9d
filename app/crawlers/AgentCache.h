#ifndef TARNWELL_APP_CRAWLERS_AGENTCACHE_H_
#define TARNWELL_APP_CRAWLERS_AGENTCACHE_H_

#include <cstddef>
#include <string>
#include <unordered_map>

#include "app/crawlers/CrawlerClassifier.h"

// What the --crawlers option asks of a run.
enum class CrawlerChoice {
  kNotAsked,  // no classification: no rules read, nothing shown
  kKeep,      // every record counted; the share of crawlers' failures shown
  kDrop,      // the tables count people's requests only
  kOnly,      // the tables count crawlers' requests only
};

// One thread's answers of a CrawlerClassifier, by agent text: agents
// repeat, and a classification runs hundreds of rules. The cache holds at
// most kMostBytes of agents and starts again empty when it would hold
// more, so a log of ever new agents costs time, never unbounded memory.
// Not thread-safe: each parsing thread has its own.
class AgentCache {
 public:
  static constexpr std::size_t kMostBytes = 8 << 20;

  explicit AgentCache(const CrawlerClassifier& classifier) : matcher_(classifier) {}

  // Whether the agent `text` is a crawler's; `plusBlanks`: its blanks are
  // logged as "+". No agent (length 0) is a person's, as uap-core has it.
  bool IsCrawler(const char* text, std::size_t length, bool plusBlanks);

  // Classifications run, for tests and the timings.
  std::size_t classified() const { return classified_; }

 private:
  CrawlerClassifier::Matcher matcher_;
  std::unordered_map<std::string, bool> known_;
  std::string key_;  // the agent looked up, kept to spare an allocation each time
  std::size_t bytes_ = 0;
  std::size_t classified_ = 0;
};

#endif  // TARNWELL_APP_CRAWLERS_AGENTCACHE_H_
