#include "app/crawlers/CrawlerClassifier.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include "app/crawlers/RequiredLiterals.h"
#include "host/HostError.h"

namespace {

const char kSpider[] = "Spider";

// Whether a rule whose family is `family` may name "Spider": a family
// made of the match's groups may, whatever the rule's text.
bool MayNameSpider(const UapRule& rule) {
  return !rule.hasFamily || rule.family.find('$') != std::string::npos || rule.family == kSpider;
}

// The family text `family` with $1 to $9 replaced by the match's groups
// (an unset group by nothing), trimmed, as uap-core's parsers make it.
std::string Substitute(const std::string& family, const char* text, const std::size_t* groups, int pairs) {
  std::string out;
  for (std::size_t i = 0; i < family.size(); ++i) {
    const char c = family[i];
    if (c == '$' && i + 1 < family.size() && family[i + 1] >= '1' && family[i + 1] <= '9') {
      const int g = family[++i] - '0';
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
    : agents_(Compile(rules.agents, fileName, literals_, agentFilter_)),
      devices_(Compile(rules.devices, fileName, literals_, deviceFilter_)) {
  literals_.Finish();
}

CrawlerClassifier::~CrawlerClassifier() {
  for (std::vector<Compiled>* list : {&agents_, &devices_}) {
    for (Compiled& c : *list) pcre2_code_free(c.code);
  }
}

std::size_t CrawlerClassifier::unindexedRules() const {
  std::size_t n = 0;
  for (const std::vector<std::uint32_t>* filter : {&agentFilter_, &deviceFilter_}) {
    for (std::size_t at = 0; at < filter->size(); at += 1 + (*filter)[at]) n += (*filter)[at] == 0 ? 1 : 0;
  }
  return n;
}

std::vector<CrawlerClassifier::Compiled> CrawlerClassifier::Compile(const std::vector<UapRule>& rules,
                                                                    const std::string& fileName, LiteralIndex& literals,
                                                                    std::vector<std::uint32_t>& filter) {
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
      // Without the JIT (a platform PCRE2 has none for) the rule is
      // interpreted: slower, the same result.
      c.jit = pcre2_jit_compile(c.code, PCRE2_JIT_COMPLETE) == 0;
      c.hasFamily = rule.hasFamily;
      c.family = rule.family;
      const std::size_t words = filter.size();
      filter.push_back(0);
      for (const std::vector<std::string>& clause : RequiredLiterals(rule.regex)) {
        filter.push_back(static_cast<std::uint32_t>(clause.size()));
        for (const std::string& text : clause) filter.push_back(literals.Add(text));
      }
      filter[words] = static_cast<std::uint32_t>(filter.size() - words - 1);
      compiled.push_back(std::move(c));
    }
  } catch (...) {
    for (Compiled& c : compiled) pcre2_code_free(c.code);
    throw;
  }
  return compiled;
}

CrawlerClassifier::Matcher::Matcher(const CrawlerClassifier& classifier)
    : classifier_(classifier),
      data_(pcre2_match_data_create(10, nullptr)),
      context_(pcre2_match_context_create(nullptr)),
      stack_(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr)) {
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
  if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
  seen_.assign(classifier_.literals_.size(), 0);
}

CrawlerClassifier::Matcher::~Matcher() {
  pcre2_match_data_free(data_);
  pcre2_match_context_free(context_);
  pcre2_jit_stack_free(stack_);
}

bool CrawlerClassifier::Matcher::IsCrawler(const char* text, std::size_t length) {
  if (length > kAgentBytes) length = kAgentBytes;
  Look(text, length);
  const std::vector<Compiled>& devices = classifier_.devices_;
  const std::vector<Compiled>& agents = classifier_.agents_;
  // In this order: each reads the groups of the match just made.
  return NamesSpider(devices, FirstMatch(devices, classifier_.deviceFilter_, text, length, false), text) ||
         NamesSpider(agents, FirstMatch(agents, classifier_.agentFilter_, text, length, false), text);
}

std::pair<int, int> CrawlerClassifier::Matcher::FirstRules(const char* text, std::size_t length, bool everyRule) {
  if (length > kAgentBytes) length = kAgentBytes;
  Look(text, length);
  const int device = FirstMatch(classifier_.devices_, classifier_.deviceFilter_, text, length, everyRule);
  return {device, FirstMatch(classifier_.agents_, classifier_.agentFilter_, text, length, everyRule)};
}

void CrawlerClassifier::Matcher::Look(const char* text, std::size_t length) {
  lowered_.assign(text, length);
  for (char& c : lowered_) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (++look_ == 0) {  // wrapped: the old marks would read as this look's
    std::fill(seen_.begin(), seen_.end(), 0);
    look_ = 1;
  }
  classifier_.literals_.Find(lowered_.data(), length, [this](std::uint32_t n) { seen_[n] = look_; });
}

bool CrawlerClassifier::Matcher::MayMatch(const std::uint32_t*& filter) const {
  const std::uint32_t* end = filter + 1 + filter[0];
  for (const std::uint32_t* clause = filter + 1; clause < end; clause += 1 + clause[0]) {
    bool held = false;
    for (std::uint32_t k = 1; k <= clause[0] && !held; ++k) held = seen_[clause[k]] == look_;
    if (!held) {
      filter = end;
      return false;
    }
  }
  filter = end;
  return true;
}

int CrawlerClassifier::Matcher::FirstMatch(const std::vector<Compiled>& rules, const std::vector<std::uint32_t>& filter,
                                           const char* text, std::size_t length, bool everyRule) {
  const PCRE2_SPTR subject = reinterpret_cast<PCRE2_SPTR>(text);
  const std::uint32_t* next = filter.data();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (!MayMatch(next) && !everyRule) continue;
    const Compiled& rule = rules[i];
    rc_ = rule.jit ? pcre2_jit_match(rule.code, subject, length, 0, 0, data_, context_)
                   : pcre2_match(rule.code, subject, length, 0, 0, data_, context_);
    if (rc_ >= 0) return static_cast<int>(i);  // else no match, or a limit reached
  }
  return -1;
}

bool CrawlerClassifier::Matcher::NamesSpider(const std::vector<Compiled>& rules, int first, const char* text) const {
  if (first < 0) return false;
  const Compiled& rule = rules[static_cast<std::size_t>(first)];
  const int pairs = rc_ == 0 ? 10 : rc_;  // 0: more groups than the match data holds
  const std::size_t* groups = pcre2_get_ovector_pointer(data_);
  if (rule.hasFamily) return Substitute(rule.family, text, groups, pairs) == kSpider;
  return pairs > 1 && groups[2] != PCRE2_UNSET && Substitute("$1", text, groups, pairs) == kSpider;
}
