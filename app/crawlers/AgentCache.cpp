#include "app/crawlers/AgentCache.h"

#include <algorithm>

AgentCache::AgentCache(const CrawlerClassifier& classifier, KnownAgents& known)
    : matcher_(classifier), known_(known), recent_(kRecent) {}

bool AgentCache::IsCrawler(const char* text, std::size_t length, bool plusBlanks) {
  if (length == 0) return false;
  // Rules see at most the classifier's first bytes; so does the key, and
  // a "+" logged for a blank is a blank again before either sees it.
  key_.assign(text, std::min(length, CrawlerClassifier::kAgentBytes));
  if (plusBlanks) std::replace(key_.begin(), key_.end(), '+', ' ');
  const std::size_t hash = KnownAgents::Hash(key_);
  Recent& slot = recent_[hash % kRecent];
  if (slot.held && slot.hash == hash && slot.agent == key_) return slot.crawler;
  bool crawler = false;
  if (!known_.Find(key_, hash, &crawler)) {
    crawler = matcher_.IsCrawler(key_.data(), key_.size());
    ++classified_;
    known_.Add(key_, hash, crawler);
  }
  slot.held = true;
  slot.hash = hash;
  slot.agent.swap(key_);
  slot.crawler = crawler;
  return crawler;
}
