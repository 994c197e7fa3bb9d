#ifndef TARNWELL_APP_CRAWLERS_RULEFILTER_H_
#define TARNWELL_APP_CRAWLERS_RULEFILTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/crawlers/LiteralIndex.h"

// Which rules of a list of regular expressions a text may match, told by
// the texts every match of each rule holds (RequiredLiterals), without
// running any: the rules it leaves out cannot match, those it names may.
// One pass over the text finds the rules' texts it holds; each of them
// names the rules that have it among their key texts (one clause a rule);
// those rules' other clauses are checked, and the rules of which nothing
// is known are always named.
//
// Filled, then finished, then only read: any number of threads may use it
// at once, each through a Pass of its own.
class RuleFilter {
 public:
  // Adds the rule `regex`: its number is the count of rules added before.
  // REQUIRES: Finish not called yet.
  void Add(const std::string& regex);
  // REQUIRES: called once, after the last Add.
  void Finish();

  // The rules of which no text is known: every text may match them.
  std::size_t unindexed() const { return always_.size(); }

  // One thread's means of filtering, and the rules it named last.
  class Pass {
   public:
    explicit Pass(const RuleFilter& filter);

    // The numbers, in ascending order, of the rules `text` may match.
    // Valid until the next call.
    const std::vector<std::uint32_t>& Rules(const char* text, std::size_t length);

   private:
    bool Holds(std::uint32_t rule) const;

    const RuleFilter& filter_;
    std::string lowered_;
    std::vector<std::uint32_t> seen_;  // by text: the pass that found it
    std::uint32_t pass_ = 0;
    std::vector<std::uint32_t> named_, rules_;
  };

 private:
  LiteralIndex literals_;
  // One rule after another: its count of clauses, then each clause, its
  // count of texts and their numbers in literals_.
  std::vector<std::uint32_t> clauses_;
  std::vector<std::uint32_t> clausesAt_;  // by rule, into clauses_
  std::vector<std::uint32_t> always_;     // the rules without a clause
  // By text, the rules whose key clause holds it: keyed_[keyedAt_[n]] to
  // keyed_[keyedAt_[n + 1]].
  std::vector<std::uint32_t> keyedAt_, keyed_;
};

#endif  // TARNWELL_APP_CRAWLERS_RULEFILTER_H_
