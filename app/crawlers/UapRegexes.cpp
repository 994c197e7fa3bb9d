/*
 * Reads the two rule lists out of uap-core's YAML by pulling libyaml events one at a time, without
 * building a tree. Load checks the file and reads it whole, then Parse walks the top-level
 * mapping, hands the two lists it wants to ReadRules and skips other values. All the readers share
 * one Events object, and each must consume exactly its own node, so that the next event belongs to
 * its caller. Problems end the read with a HostError that begins with the name given.
 */
#include "app/crawlers/UapRegexes.h"

#include <sys/stat.h>
#include <yaml.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/files/FileIO.h"
#include "host/HostError.h"

const char UapRegexes::kDefaultPath[] = "/usr/share/uap-core/regexes.yaml";

namespace {

// The events of one document, read one after another; the parser goes
// with it.
class Events {
 public:
  // The parser reads `text` in place, so the text must outlive this object.
  Events(const std::string& text, const std::string& name) : name_(name) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Events() {
    if (held_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // The next event; throws HostError on text that is not YAML.
  const yaml_event_t& Next() {
    // There is one event buffer: each call frees the event before it, so a reference returned
    // earlier now shows the new event. Callers copy what they need first.
    if (held_) yaml_event_delete(&event_);
    // Cleared before parsing, so that a throw below does not leave the destructor to delete the
    // same event again.
    held_ = false;
    if (yaml_parser_parse(&parser_, &event_) == 0) {
      throw HostError(name_ + ": line " + std::to_string(parser_.problem_mark.line + 1) + ": not YAML (" +
                      (parser_.problem != nullptr ? parser_.problem : "unreadable") + ")");
    }
    held_ = true;
    return event_;
  }
  // Passes over the node whose first event was just read.
  void SkipNode(const yaml_event_t& first) {
    // Anything but a list or mapping is a single event, already read in full.
    if (first.type != YAML_SEQUENCE_START_EVENT && first.type != YAML_MAPPING_START_EVENT) return;
    // For [a, [b]] the depth goes 1, 2, 1, 0, and the loop stops on the end that matches the first
    // event.
    for (int depth = 1; depth > 0;) {
      const yaml_event_t& e = Next();
      if (e.type == YAML_SEQUENCE_START_EVENT || e.type == YAML_MAPPING_START_EVENT) ++depth;
      if (e.type == YAML_SEQUENCE_END_EVENT || e.type == YAML_MAPPING_END_EVENT) --depth;
      if (e.type == YAML_STREAM_END_EVENT) throw HostError(name_ + ": ends inside a list");
    }
  }
  [[noreturn]] void Fail(const std::string& why) const {
    throw HostError(name_ + ": line " + std::to_string(event_.start_mark.line + 1) + ": " + why);
  }

 private:
  std::string name_;
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool held_ = false;
};

std::string Scalar(const yaml_event_t& e) {
  return std::string(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
}

// One rule: a mapping of scalars, `familyKey` naming its family.
UapRule ReadRule(Events& events, const char* familyKey) {
  UapRule rule;
  bool hasRegex = false;
  for (;;) {
    const yaml_event_t& key = events.Next();
    if (key.type == YAML_MAPPING_END_EVENT) break;
    if (key.type != YAML_SCALAR_EVENT) events.Fail("a rule's key is not a text");
    // The key's text and line are taken before Next replaces the event they come from.
    const std::string name = Scalar(key);
    const int line = static_cast<int>(key.start_mark.line) + 1;
    const yaml_event_t& value = events.Next();
    // A list or mapping is skipped whatever its key, so a regex given as one still leaves the rule
    // without a regex.
    if (value.type != YAML_SCALAR_EVENT) {
      events.SkipNode(value);
      continue;
    }
    if (name == "regex") {
      rule.regex = Scalar(value);
      rule.line = line;
      hasRegex = true;
    } else if (name == "regex_flag") {
      rule.caseless = Scalar(value) == "i";
    } else if (name == familyKey) {
      rule.family = Scalar(value);
      rule.hasFamily = true;
    }
  }
  if (!hasRegex) events.Fail("a rule has no regex");
  return rule;
}

// Reads a whole list, its opening event included, keeping the rules in file order.
std::vector<UapRule> ReadRules(Events& events, const char* familyKey) {
  if (events.Next().type != YAML_SEQUENCE_START_EVENT) events.Fail("the list of rules is not a list");
  std::vector<UapRule> rules;
  for (;;) {
    const yaml_event_t& e = events.Next();
    if (e.type == YAML_SEQUENCE_END_EVENT) return rules;
    if (e.type != YAML_MAPPING_START_EVENT) events.Fail("a rule is not a mapping");
    rules.push_back(ReadRule(events, familyKey));
  }
}

}  // namespace

UapRegexes UapRegexes::Parse(const std::string& text, const std::string& name) {
  Events events(text, name);
  UapRegexes result;
  bool agents = false, devices = false;
  // Passes the stream and document starts. An empty text goes straight to the stream's end, and so
  // is refused here.
  for (;;) {
    const yaml_event_t& e = events.Next();
    if (e.type == YAML_MAPPING_START_EVENT) break;
    if (e.type != YAML_STREAM_START_EVENT && e.type != YAML_DOCUMENT_START_EVENT) {
      throw HostError(name + ": holds no mapping of rules; it is not uap-core's regexes.yaml");
    }
  }
  for (;;) {
    const yaml_event_t& key = events.Next();
    if (key.type == YAML_MAPPING_END_EVENT) break;
    if (key.type != YAML_SCALAR_EVENT) events.Fail("a top-level key is not a text");
    const std::string k = Scalar(key);
    // A list that appears twice replaces the one read before.
    if (k == "user_agent_parsers") {
      result.agents = ReadRules(events, "family_replacement");
      agents = true;
    } else if (k == "device_parsers") {
      result.devices = ReadRules(events, "device_replacement");
      devices = true;
    } else {
      events.SkipNode(events.Next());
    }
  }
  // Both lists must be present, though either may be empty. When both are missing the message
  // names user_agent_parsers.
  if (!agents || !devices) {
    throw HostError(name + ": has no " + std::string(agents ? "device_parsers" : "user_agent_parsers") +
                    " list; it is not uap-core's regexes.yaml");
  }
  return result;
}

UapRegexes UapRegexes::Load(const std::string& path) {
  const std::string name = "the user-agent rules " + path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, since building the message may change errno.
    const int error = errno;
    std::string why = name + ": " + std::strerror(error);
    // The hint about the package is only for the default path; another missing path gets the plain
    // reason.
    if (error == ENOENT && path == kDefaultPath) {
      why +=
          "; the crawler classes need Debian's package uap-core (sudo apt-get install uap-core), or the file "
          "given with --uap-regexes";
    }
    throw HostError(why);
  }
  if (!S_ISREG(st.st_mode)) throw HostError(name + ": not a regular file");
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, bytes, "user-agent rules")) throw HostError(name + ": " + std::strerror(ENOENT));
  return Parse(std::string(bytes.begin(), bytes.end()), name);
}
