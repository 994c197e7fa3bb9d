#include "app/crawlers/AgentCache.h"

#include <algorithm>

bool AgentCache::IsCrawler(const char* text, std::size_t length, bool plusBlanks) {
  if (length == 0) return false;
  // Rules see at most the classifier's first bytes; so does the key, and
  // a "+" logged for a blank is a blank again before either sees it.
  key_.assign(text, std::min(length, CrawlerClassifier::kAgentBytes));
  if (plusBlanks) std::replace(key_.begin(), key_.end(), '+', ' ');
  const auto found = known_.find(key_);
  if (found != known_.end()) return found->second;
  const bool crawler = matcher_.IsCrawler(key_.data(), key_.size());
  ++classified_;
  const std::size_t cost = key_.size() + 64;  // the text and the node around it
  if (bytes_ + cost > kMostBytes) {
    known_.clear();
    bytes_ = 0;
  }
  known_.emplace(key_, crawler);
  bytes_ += cost;
  return crawler;
}
