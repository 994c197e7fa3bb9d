#ifndef TARNWELL_APP_CRAWLERS_AGENTCACHE_H_
#define TARNWELL_APP_CRAWLERS_AGENTCACHE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/crawlers/CrawlerClassifier.h"
#include "app/crawlers/KnownAgents.h"

// What the --crawlers option asks of a run.
enum class CrawlerChoice {
  kNotAsked,  // no classification: no rules read, nothing shown
  kKeep,      // every record counted; the share of crawlers' failures shown
  kDrop,      // the tables count people's requests only
  kOnly,      // the tables count crawlers' requests only
};

// One thread's way to the answers of a CrawlerClassifier, by agent text:
// agents repeat, and a classification runs rules. An agent is classified
// once for all the threads that share `known`, then looked up there; the
// agents the thread asked for lately are kept here too (one of each hash
// slot), since most lines carry one of a few agents and `known`'s locks
// would be the threads' to share.
// Not thread-safe: each parsing thread has its own; `classifier` and
// `known` must outlive it.
class AgentCache {
 public:
  static constexpr std::size_t kRecent = 4096;

  AgentCache(const CrawlerClassifier& classifier, KnownAgents& known);

  // Whether the agent `text` is a crawler's; `plusBlanks`: its blanks are
  // logged as "+". No agent (length 0) is a person's, as uap-core has it.
  bool IsCrawler(const char* text, std::size_t length, bool plusBlanks);

  // Classifications this thread ran, for tests and the timings.
  std::size_t classified() const { return classified_; }

 private:
  CrawlerClassifier::Matcher matcher_;
  KnownAgents& known_;
  struct Recent {
    std::size_t hash = 0;
    std::string agent;
    bool held = false;
    bool crawler = false;
  };

  std::string key_;  // the agent looked up, kept to spare an allocation each time
  std::vector<Recent> recent_;
  std::size_t classified_ = 0;
};

#endif  // TARNWELL_APP_CRAWLERS_AGENTCACHE_H_
