/*
 * Compiles the rules with PCRE2 and tells whether the first device rule that matches an agent, or
 * else the first user-agent rule that does, gives the family "Spider". The filter numbers both
 * lists as one, the user-agent rules from 0 and the device rules after them, and FirstMatch walks
 * the numbers that its pass lets through. A match leaves its groups in data_ and their count in
 * rc_, where NamesSpider must read them before the next match. The compiled rules are shared by
 * the threads, while each Matcher holds what its own matches write.
 */
#include "app/crawlers/CrawlerClassifier.h"

// Needed before pcre2.h: it makes the plain names, such as pcre2_compile, stand for the library's
// functions on 8-bit units.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include "host/HostError.h"

namespace {

const char kSpider[] = "Spider";

// Whether a rule whose family is `family` may name "Spider": a family
// made of the match's groups may, whatever the rule's text.
bool MayNameSpider(const UapRule& rule) {
  // A rule without a family takes its first group for one, which may be any text.
  return !rule.hasFamily || rule.family.find('$') != std::string::npos || rule.family == kSpider;
}

// The family text `family` with $1 to $9 replaced by the match's groups
// (an unset group by nothing), trimmed, as uap-core's parsers make it.
std::string Substitute(const std::string& family, const char* text, const std::size_t* groups, int pairs) {
  std::string out;
  for (std::size_t i = 0; i < family.size(); ++i) {
    const char c = family[i];
    // Only $1 to $9 are replaced; any other "$" is kept as it stands. With "Foo" as group 1, "$1
    // Bot" becomes "Foo Bot".
    if (c == '$' && i + 1 < family.size() && family[i + 1] >= '1' && family[i + 1] <= '9') {
      const int g = family[++i] - '0';
      // Groups from `pairs` on were not set by this match, so their offsets are not read.
      if (g < pairs && groups[2 * g] != PCRE2_UNSET)
        out.append(text + groups[2 * g], groups[2 * g + 1] - groups[2 * g]);
      continue;
    }
    out += c;
  }
  const std::size_t start = out.find_first_not_of(' ');
  if (start == std::string::npos) return std::string();
  return out.substr(start, out.find_last_not_of(' ') - start + 1);
}

}  // namespace

CrawlerClassifier::CrawlerClassifier(const UapRegexes& rules, const std::string& fileName)
    : agents_(Compile(rules.agents, fileName, filter_)), devices_(Compile(rules.devices, fileName, filter_)) {
  filter_.Finish();
}

CrawlerClassifier::~CrawlerClassifier() {
  // Compiled holds its code as a plain pointer, which the vectors do not free.
  for (std::vector<Compiled>* list : {&agents_, &devices_}) {
    for (Compiled& c : *list) pcre2_code_free(c.code);
  }
}

std::vector<CrawlerClassifier::Compiled> CrawlerClassifier::Compile(const std::vector<UapRule>& rules,
                                                                    const std::string& fileName, RuleFilter& filter) {
  // One past the last rule that may name "Spider". Rules before it that cannot are kept as well,
  // since one that matches first ends the search with another family. Where only rules 2 and 7
  // may, `used` is 8 and rules 0 to 7 are compiled.
  std::size_t used = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (MayNameSpider(rules[i])) used = i + 1;
  }
  std::vector<Compiled> compiled;
  compiled.reserve(used);
  try {
    for (std::size_t i = 0; i < used; ++i) {
      const UapRule& rule = rules[i];
      int error = 0;
      PCRE2_SIZE offset = 0;
      Compiled c;
      c.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.regex.data()), rule.regex.size(),
                             rule.caseless ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
      if (c.code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw HostError(fileName + ": line " + std::to_string(rule.line) + ": the regex does not compile (" +
                        reinterpret_cast<const char*>(message) + " at offset " + std::to_string(offset) + ")");
      }
      // On the heap because a once_flag can be neither copied nor moved, while the vector must
      // move its elements.
      c.jit = std::make_unique<Jit>();
      c.hasFamily = rule.hasFamily;
      c.family = rule.family;
      filter.Add(rule.regex);
      compiled.push_back(std::move(c));
    }
  } catch (...) {
    for (Compiled& c : compiled) pcre2_code_free(c.code);
    throw;
  }
  return compiled;
}

// The match data has room for 10 pairs of offsets: the whole match and the groups 1 to 9 that a
// family can name.
CrawlerClassifier::Matcher::Matcher(const CrawlerClassifier& classifier)
    : classifier_(classifier),
      data_(pcre2_match_data_create(10, nullptr)),
      context_(pcre2_match_context_create(nullptr)),
      stack_(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr)),
      pass_(classifier.filter_) {
  // No destructor runs for a constructor that throws, so what was made is freed here; PCRE2's free
  // functions accept null. A missing JIT stack is no failure.
  if (data_ == nullptr || context_ == nullptr) {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(stack_);
    throw std::bad_alloc();
  }
  // A rule that backtracks without end on some agent gives up on it (and
  // counts as not matching) instead of holding the run.
  pcre2_set_match_limit(context_, 200000);
  pcre2_set_depth_limit(context_, 10000);
  // Without a stack assigned, the JIT's code runs on a small part of the thread's own.
  if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
}

CrawlerClassifier::Matcher::~Matcher() {
  pcre2_match_data_free(data_);
  pcre2_match_context_free(context_);
  pcre2_jit_stack_free(stack_);
}

bool CrawlerClassifier::Matcher::IsCrawler(const char* text, std::size_t length) {
  if (length > kAgentBytes) length = kAgentBytes;
  mayMatch_ = &pass_.Rules(text, length);
  const std::vector<Compiled>& devices = classifier_.devices_;
  const std::vector<Compiled>& agents = classifier_.agents_;
  // A device rule's number in the filter is its place in devices_ plus this.
  const std::uint32_t firstDevice = static_cast<std::uint32_t>(agents.size());
  // In this order: each reads the groups of the match just made.
  return NamesSpider(devices, FirstMatch(devices, firstDevice, text, length, false), text) ||
         NamesSpider(agents, FirstMatch(agents, 0, text, length, false), text);
}

std::pair<int, int> CrawlerClassifier::Matcher::FirstRules(const char* text, std::size_t length, bool everyRule) {
  if (length > kAgentBytes) length = kAgentBytes;
  // Set even when every rule is to be run, as FirstMatch reads the list before it looks at
  // `everyRule`.
  mayMatch_ = &pass_.Rules(text, length);
  const std::uint32_t firstDevice = static_cast<std::uint32_t>(classifier_.agents_.size());
  const int device = FirstMatch(classifier_.devices_, firstDevice, text, length, everyRule);
  return {device, FirstMatch(classifier_.agents_, 0, text, length, everyRule)};
}

int CrawlerClassifier::Matcher::FirstMatch(const std::vector<Compiled>& rules, std::uint32_t first, const char* text,
                                           std::size_t length, bool everyRule) {
  const PCRE2_SPTR subject = reinterpret_cast<PCRE2_SPTR>(text);
  const std::vector<std::uint32_t>& may = *mayMatch_;
  // Passes over the numbers of the list before this one; the search relies on the numbers being in
  // ascending order.
  auto next = std::lower_bound(may.begin(), may.end(), first);
  for (std::uint32_t i = 0; i < rules.size(); ++i) {
    if (!everyRule) {
      // Numbers past this list's end belong to the list after it. With `first` 300 and the numbers
      // 12, 305 and 309, `next` starts at 305, and `i` becomes 5, then 9, whatever the loop's own
      // step made it.
      if (next == may.end() || *next >= first + rules.size()) break;
      i = *next++ - first;
    }
    const Compiled& rule = rules[i];
    // Without the JIT (a platform PCRE2 has none for) the rule is
    // interpreted: slower, the same result.
    std::call_once(rule.jit->once,
                   [&rule] { rule.jit->compiled = pcre2_jit_compile(rule.code, PCRE2_JIT_COMPLETE) == 0; });
    rc_ = rule.jit->compiled ? pcre2_jit_match(rule.code, subject, length, 0, 0, data_, context_)
                             : pcre2_match(rule.code, subject, length, 0, 0, data_, context_);
    // A result of 0 is a match too, one with more groups than data_ has room for.
    if (rc_ >= 0) return static_cast<int>(i);  // else no match, or a limit reached
  }
  return -1;
}

bool CrawlerClassifier::Matcher::NamesSpider(const std::vector<Compiled>& rules, int first, const char* text) const {
  // No rule of the list matched, so there are no groups to read.
  if (first < 0) return false;
  const Compiled& rule = rules[static_cast<std::size_t>(first)];
  const int pairs = rc_ == 0 ? 10 : rc_;  // 0: more groups than the match data holds
  const std::size_t* groups = pcre2_get_ovector_pointer(data_);
  if (rule.hasFamily) return Substitute(rule.family, text, groups, pairs) == kSpider;
  // Without a family the first group is the name, sent through Substitute for the same trimming. A
  // rule with no such group, or with it unset, names nothing.
  return pairs > 1 && groups[2] != PCRE2_UNSET && Substitute("$1", text, groups, pairs) == kSpider;
}
