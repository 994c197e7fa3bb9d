#ifndef TARNWELL_APP_CRAWLERS_UAPREGEXES_H_
#define TARNWELL_APP_CRAWLERS_UAPREGEXES_H_

#include <string>
#include <vector>

// The user-agent rules of uap-core's regexes.yaml (Debian's package
// uap-core), as far as telling crawlers apart needs them: its
// user_agent_parsers and device_parsers lists, in order, each rule's
// regular expression and the family it names. The operating-system rules
// and the version fields are not read.
struct UapRule {
  std::string regex;
  bool caseless = false;   // regex_flag: 'i'
  bool hasFamily = false;  // a family_replacement or device_replacement; else the first group is the family
  std::string family;      // may hold $1 to $9, the groups of the match
  int line = 0;            // of the regex in the file, for messages
};

struct UapRegexes {
  // Where Debian's uap-core puts the file.
  static const char kDefaultPath[];

  std::vector<UapRule> agents;   // user_agent_parsers
  std::vector<UapRule> devices;  // device_parsers

  // Reads the file at `path`. Throws HostError naming the file when it
  // cannot be read, is not YAML, or has neither list; a missing file's
  // message says which package ships it.
  static UapRegexes Load(const std::string& path);
  // The same from the file's text; `name` is for messages.
  static UapRegexes Parse(const std::string& text, const std::string& name);
};

#endif  // TARNWELL_APP_CRAWLERS_UAPREGEXES_H_
