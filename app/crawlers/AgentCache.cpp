/*
 * Answers a batch of agents from the cheapest source that has each: this thread's recent_ slots,
 * then the shared KnownAgents, then the classifier's rules. Ask only notes an agent; Classify
 * finds the answers and writes them into asked_ by index, where Answer reads them. What the rules
 * found goes to the shared table, and what was not in recent_ is put there for later batches.
 */
#include "app/crawlers/AgentCache.h"

#include <algorithm>
#include <cstring>

AgentCache::AgentCache(const CrawlerClassifier& classifier, KnownAgents& known)
    : matcher_(classifier), known_(known), recent_(kRecent) {}

void AgentCache::Begin() {
  asked_.clear();
  blanks_.clear();
}

void AgentCache::Ask(const char* text, std::size_t length, bool plusBlanks) {
  // Rules see at most the classifier's first bytes; so does the key, and
  // a "+" logged for a blank is a blank again before either sees it.
  length = std::min(length, CrawlerClassifier::kAgentBytes);
  std::size_t blanksAt = std::string::npos;
  if (plusBlanks && length > 0 && std::memchr(text, '+', length) != nullptr) {
    // An offset, not a pointer: a later Ask may grow blanks_ and move its buffer, so Classify sets
    // the pointers once the batch is complete.
    blanksAt = blanks_.size();
    blanks_.append(text, length);
    std::replace(blanks_.begin() + static_cast<std::ptrdiff_t>(blanksAt), blanks_.end(), '+', ' ');
  }
  asked_.push_back(Asked{text, length, blanksAt, false});
}

bool AgentCache::Holds(const Recent& slot, const KnownAgents::Query& q) {
  return slot.held && slot.hash == q.hash && slot.agent.size() == q.length &&
         std::memcmp(slot.agent.data(), q.text, q.length) == 0;
}

void AgentCache::Classify() {
  queries_.clear();
  for (std::size_t i = 0; i < asked_.size(); ++i) {
    Asked& a = asked_[i];
    // The answer stays the false that Ask set.
    if (a.length == 0) continue;
    if (a.blanksAt != std::string::npos) a.text = blanks_.data() + a.blanksAt;
    const KnownAgents::Query q{a.text, a.length, KnownAgents::Hash(a.text, a.length), i};
    const Recent& slot = recent_[q.hash % kRecent];
    if (Holds(slot, q)) {
      a.crawler = slot.crawler;
    } else {
      queries_.push_back(q);
    }
  }
  if (queries_.empty()) return;
  // Find and Add lock a shard once for each run of its queries, so those of one shard must lie
  // together.
  std::sort(queries_.begin(), queries_.end(), [](const KnownAgents::Query& x, const KnownAgents::Query& y) {
    const std::size_t sx = KnownAgents::ShardOf(x.hash), sy = KnownAgents::ShardOf(y.hash);
    return sx != sy ? sx < sy : x.hash < y.hash;
  });
  known_.Find(queries_.data(), queries_.size());
  ClassifyUnknown();
  known_.Add(queries_.data(), queries_.size());
  for (const KnownAgents::Query& q : queries_) {
    asked_[q.index].crawler = q.crawler;
    Recent& slot = recent_[q.hash % kRecent];
    slot.hash = q.hash;
    // Copied, since q.text points into the caller's text or blanks_, which the next batch
    // replaces.
    slot.agent.assign(q.text, q.length);
    slot.held = true;
    slot.crawler = q.crawler;
  }
}

void AgentCache::ClassifyUnknown() {
  const KnownAgents::Query* before = nullptr;  // the last unknown one
  for (KnownAgents::Query& q : queries_) {
    // Different agents of equal hash may lie mixed, and then a copy is classified again: more
    // work, the same answer.
    if (q.known) continue;
    // The batch's copies of one agent lie side by side: sorted by hash.
    if (before != nullptr && before->hash == q.hash && before->length == q.length &&
        std::memcmp(before->text, q.text, q.length) == 0) {
      q.crawler = before->crawler;
    } else {
      q.crawler = matcher_.IsCrawler(q.text, q.length);
      ++classified_;
    }
    before = &q;
  }
}

bool AgentCache::IsCrawler(const char* text, std::size_t length, bool plusBlanks) {
  Begin();
  Ask(text, length, plusBlanks);
  Classify();
  return Answer(0);
}
