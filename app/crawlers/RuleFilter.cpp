/*
 * Turns each rule's required texts into numbers packed in one flat array, then files the rule
 * under the texts of its first clause. A pass marks the texts found in the lowered input, gathers
 * the rules filed under them along with those that have no clause, and keeps the ones whose every
 * clause has a marked text.
 */
#include "app/crawlers/RuleFilter.h"

#include <algorithm>
#include <utility>

#include "app/crawlers/RequiredLiterals.h"

void RuleFilter::Add(const std::string& regex) {
  clausesAt_.push_back(static_cast<std::uint32_t>(clauses_.size()));
  const std::vector<std::vector<std::string>> clauses = RequiredLiterals(regex);
  // A rule with clauses {bot, spider} and {http} is stored as 2, 2, bot, spider, 1, http, with
  // numbers for the texts; one without clauses is a lone 0.
  clauses_.push_back(static_cast<std::uint32_t>(clauses.size()));
  for (const std::vector<std::string>& clause : clauses) {
    clauses_.push_back(static_cast<std::uint32_t>(clause.size()));
    for (const std::string& text : clause) clauses_.push_back(literals_.Add(text));
  }
}

void RuleFilter::Finish() {
  literals_.Finish();
  // Each rule's key: its first clause, which RequiredLiterals puts first
  // as it reads the expression; any clause would do.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // text, rule
  for (std::uint32_t rule = 0; rule < clausesAt_.size(); ++rule) {
    const std::uint32_t* at = clauses_.data() + clausesAt_[rule];
    if (at[0] == 0) always_.push_back(rule);
    if (at[0] == 0) continue;
    for (std::uint32_t k = 1; k <= at[1]; ++k) keys.emplace_back(at[1 + k], rule);
  }
  std::sort(keys.begin(), keys.end());
  // Sorting by text puts the rules in the order keyedAt_ counts them. A clause may repeat a text,
  // as bot|bot does, and would otherwise file its rule twice.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  keyedAt_.assign(literals_.size() + 1, 0);
  for (const auto& k : keys) ++keyedAt_[k.first + 1];
  for (std::size_t n = 1; n < keyedAt_.size(); ++n) keyedAt_[n] += keyedAt_[n - 1];
  for (const auto& k : keys) keyed_.push_back(k.second);
}

RuleFilter::Pass::Pass(const RuleFilter& filter) : filter_(filter), seen_(filter.literals_.size(), 0) {}

const std::vector<std::uint32_t>& RuleFilter::Pass::Rules(const char* text, std::size_t length) {
  lowered_.assign(text, length);
  for (char& c : lowered_) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (++pass_ == 0) {  // wrapped: the old marks would read as this pass's
    std::fill(seen_.begin(), seen_.end(), 0);
    pass_ = 1;
  }
  named_ = filter_.always_;
  filter_.literals_.Find(lowered_.data(), length, [this](std::uint32_t n) {
    // A text found at several places names its rules only once a pass.
    if (seen_[n] == pass_) return;
    seen_[n] = pass_;
    named_.insert(named_.end(), filter_.keyed_.begin() + filter_.keyedAt_[n],
                  filter_.keyed_.begin() + filter_.keyedAt_[n + 1]);
  });
  // A rule is named once for each of its key texts found, so sorting brings its repeats together
  // for the loop below to drop. Holds needs every mark of the pass, so it runs only after Find has
  // ended.
  std::sort(named_.begin(), named_.end());
  rules_.clear();
  for (std::size_t i = 0; i < named_.size(); ++i) {
    if ((i == 0 || named_[i] != named_[i - 1]) && Holds(named_[i])) rules_.push_back(named_[i]);
  }
  return rules_;
}

// Whether every clause of `rule` has a text the pass found.
bool RuleFilter::Pass::Holds(std::uint32_t rule) const {
  const std::uint32_t* at = filter_.clauses_.data() + filter_.clausesAt_[rule];
  const std::uint32_t* clause = at + 1;
  for (std::uint32_t c = 0; c < at[0]; ++c, clause += 1 + clause[0]) {
    bool held = false;
    for (std::uint32_t k = 1; k <= clause[0] && !held; ++k) held = seen_[clause[k]] == pass_;
    if (!held) return false;
  }
  return true;
}
