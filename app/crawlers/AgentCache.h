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
// agents repeat, and a classification runs rules. A batch's agents are
// asked for at once: each distinct agent of it is classified once, for
// all the threads that share `known`, and then looked up there. The
// agents the thread asked for lately are kept here too (one of each hash
// slot), since most lines carry one of a few agents.
// Not thread-safe: each parsing thread has its own; `classifier` and
// `known` must outlive it.
class AgentCache {
 public:
  static constexpr std::size_t kRecent = 4096;

  AgentCache(const CrawlerClassifier& classifier, KnownAgents& known);

  // A batch: Begin, Ask for each agent, Classify, then Answer by the
  // order asked. `text` must stay until Classify; `plusBlanks`: its
  // blanks are logged as "+". No agent (length 0) is a person's, as
  // uap-core has it.
  void Begin();
  void Ask(const char* text, std::size_t length, bool plusBlanks);
  void Classify();
  bool Answer(std::size_t asked) const { return asked_[asked].crawler; }

  // A batch of one.
  bool IsCrawler(const char* text, std::size_t length, bool plusBlanks);

  // Classifications this thread ran, for tests and the timings.
  std::size_t classified() const { return classified_; }

 private:
  struct Asked {
    const char* text;
    std::size_t length;    // at most the classifier's kAgentBytes
    std::size_t blanksAt;  // with "+" for blanks: where in blanks_ it is, as read
    bool crawler;
  };
  struct Recent {
    std::size_t hash = 0;
    std::string agent;
    bool held = false;
    bool crawler = false;
  };

  // Whether the agent of `q` is the one of `slot`.
  static bool Holds(const Recent& slot, const KnownAgents::Query& q);
  // Classifies the queries that `known_` did not know, each distinct
  // agent once.
  void ClassifyUnknown();

  CrawlerClassifier::Matcher matcher_;
  KnownAgents& known_;
  std::vector<Asked> asked_;
  std::string blanks_;                       // the batch's agents logged with "+", as read
  std::vector<KnownAgents::Query> queries_;  // of the agents not found in recent_
  std::vector<Recent> recent_;
  std::size_t classified_ = 0;
};

#endif  // TARNWELL_APP_CRAWLERS_AGENTCACHE_H_
