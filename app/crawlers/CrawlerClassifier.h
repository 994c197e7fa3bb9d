#ifndef TARNWELL_APP_CRAWLERS_CRAWLERCLASSIFIER_H_
#define TARNWELL_APP_CRAWLERS_CRAWLERCLASSIFIER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/crawlers/RuleFilter.h"
#include "app/crawlers/UapRegexes.h"

typedef struct pcre2_real_code_8 pcre2_code_8;
typedef struct pcre2_real_match_data_8 pcre2_match_data_8;
typedef struct pcre2_real_match_context_8 pcre2_match_context_8;
typedef struct pcre2_real_jit_stack_8 pcre2_jit_stack_8;

// Tells crawlers from people by a request's user agent, as uap-core's
// rules classify it: a crawler is an agent whose device family is "Spider"
// or whose user-agent family is "Spider". Each list is read as uap-core
// says: its rules in order, the first that matches names the family.
//
// The rules are compiled once, and only as far as a list may still name
// "Spider": the rules after the last one that can are never run. Nor is
// a rule run on an agent that RuleFilter says it cannot match: only the
// rules it may match are run, in order, so the first that matches is the
// one it would be had every rule run. Most rules are never run on a
// log's agents, so each is compiled for PCRE2's JIT when first run, not
// at start. Made once per run, then used by any number of threads at
// once, each through a Matcher of its own.
class CrawlerClassifier {
  struct Jit {
    std::once_flag once;  // the first thread to run the rule compiles it
    bool compiled = false;
  };
  struct Compiled {
    pcre2_code_8* code = nullptr;
    std::unique_ptr<Jit> jit;  // read after its call_once only
    bool hasFamily = false;
    std::string family;
  };

 public:
  // An agent is classified by its first bytes: a hostile line's agent of
  // a megabyte would otherwise cost every rule a scan of all of it, and
  // real agents are a few hundred bytes.
  static constexpr std::size_t kAgentBytes = 1024;

  // Throws HostError naming the rule (its line in the file) that PCRE2
  // cannot compile.
  CrawlerClassifier(const UapRegexes& rules, const std::string& fileName);
  ~CrawlerClassifier();
  CrawlerClassifier(const CrawlerClassifier&) = delete;
  CrawlerClassifier& operator=(const CrawlerClassifier&) = delete;

  // The rules that are run, of each list.
  std::size_t agentRules() const { return agents_.size(); }
  std::size_t deviceRules() const { return devices_.size(); }
  // Those of both lists that every agent is run through: no text is known
  // that each of their matches holds.
  std::size_t unindexedRules() const { return filter_.unindexed(); }

  // One thread's means of matching: PCRE2's match data and JIT stack,
  // and the filter's pass.
  class Matcher {
   public:
    explicit Matcher(const CrawlerClassifier& classifier);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // Whether the agent `text` (`length` bytes, any bytes) is a crawler's.
    bool IsCrawler(const char* text, std::size_t length);

    // The numbers of the first device rule and the first user-agent rule
    // that match `text`, -1 where none does; `everyRule`: every rule run,
    // none passed over for its texts. What the two ways must agree on.
    std::pair<int, int> FirstRules(const char* text, std::size_t length, bool everyRule);

   private:
    // The number of the first rule of `rules`, which are the filter's
    // from `first` on, that matches, -1 if none; its groups are left in
    // data_, `rc_` their count. `everyRule`: the filter not asked.
    int FirstMatch(const std::vector<Compiled>& rules, std::uint32_t first, const char* text, std::size_t length,
                   bool everyRule);
    // Whether rules[first], just matched, names "Spider".
    bool NamesSpider(const std::vector<Compiled>& rules, int first, const char* text) const;

    const CrawlerClassifier& classifier_;
    pcre2_match_data_8* data_;
    pcre2_match_context_8* context_;
    pcre2_jit_stack_8* stack_;
    int rc_ = 0;
    RuleFilter::Pass pass_;
    const std::vector<std::uint32_t>* mayMatch_ = nullptr;  // of the agent classified, by pass_
  };

 private:
  // Compiles `rules`, as far as they are run, into the list and adds
  // them to `filter`.
  static std::vector<Compiled> Compile(const std::vector<UapRule>& rules, const std::string& fileName,
                                       RuleFilter& filter);

  RuleFilter filter_;  // first: the lists' rules are added to it, the agents' then the devices'
  std::vector<Compiled> agents_;
  std::vector<Compiled> devices_;
};

#endif  // TARNWELL_APP_CRAWLERS_CRAWLERCLASSIFIER_H_
