#include "app/crawlers/CrawlerClassifier.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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
    : agents_(Compile(rules.agents, fileName)), devices_(Compile(rules.devices, fileName)) {}

CrawlerClassifier::~CrawlerClassifier() {
  for (std::vector<Compiled>* list : {&agents_, &devices_}) {
    for (Compiled& c : *list) pcre2_code_free(c.code);
  }
}

std::vector<CrawlerClassifier::Compiled> CrawlerClassifier::Compile(const std::vector<UapRule>& rules,
                                                                    const std::string& fileName) {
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
}

CrawlerClassifier::Matcher::~Matcher() {
  pcre2_match_data_free(data_);
  pcre2_match_context_free(context_);
  pcre2_jit_stack_free(stack_);
}

bool CrawlerClassifier::Matcher::IsCrawler(const char* text, std::size_t length) {
  if (length > kAgentBytes) length = kAgentBytes;
  return FirstNamesSpider(classifier_.devices_, text, length) || FirstNamesSpider(classifier_.agents_, text, length);
}

bool CrawlerClassifier::Matcher::FirstNamesSpider(const std::vector<Compiled>& rules, const char* text,
                                                  std::size_t length) {
  const PCRE2_SPTR subject = reinterpret_cast<PCRE2_SPTR>(text);
  for (const Compiled& rule : rules) {
    const int rc = rule.jit ? pcre2_jit_match(rule.code, subject, length, 0, 0, data_, context_)
                            : pcre2_match(rule.code, subject, length, 0, 0, data_, context_);
    if (rc < 0) continue;                 // no match, or a limit reached
    const int pairs = rc == 0 ? 10 : rc;  // 0: more groups than the match data holds
    const std::size_t* groups = pcre2_get_ovector_pointer(data_);
    if (rule.hasFamily) return Substitute(rule.family, text, groups, pairs) == kSpider;
    return pairs > 1 && groups[2] != PCRE2_UNSET && Substitute("$1", text, groups, pairs) == kSpider;
  }
  return false;
}
