/*
 * Keeps plug-in records in load order and opens the modules that supply them. LoadModule sets the
 * current module name and clears the refusal, then calls dlopen; the module's static
 * initialisation reaches Add or Refuse before dlopen returns, and LoadModule reads the outcome
 * from the records added past the old count and from the refusal text. Accept and AbiDifference
 * are static checks that touch none of this state.
 */
#include "host/internal/PluginRegistry.h"

#include <dlfcn.h>

#include <cstddef>
#include <utility>

#include "host/HostError.h"

// Built at the first call, so static initialisers can use it whatever order they run in.
PluginRegistry& PluginRegistry::Instance() {
  static PluginRegistry registry;
  return registry;
}

void PluginRegistry::Add(const PluginDesc& desc) {
  records_.push_back(desc);
  PluginDesc& kept = records_.back();
  kept.module = MSFilename(loadingModule_);
  // The index is the record's position: the third record gets 2. It stays true after a refusal
  // because only records at the tail are erased.
  kept.registrationIndex = static_cast<int>(records_.size()) - 1;
}

void PluginRegistry::Refuse(const std::string& why) {
  // The first reason wins when several records of one module are refused.
  if (refusal_.empty()) refusal_ = why;
}

namespace {

// The words KEY=VALUE of a signature, in order.
std::vector<std::pair<std::string, std::string>> SignatureWords(const std::string& signature) {
  std::vector<std::pair<std::string, std::string>> words;
  std::size_t at = 0;
  while (at < signature.size()) {
    std::size_t end = signature.find(' ', at);
    if (end == std::string::npos) end = signature.size();
    const std::string word = signature.substr(at, end - at);
    const std::size_t equals = word.find('=');
    // A word without '=' is dropped, as is the empty word between two spaces. Only the first '='
    // splits, so "A=x=y" gives key A and value "x=y".
    if (equals != std::string::npos) words.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    at = end + 1;
  }
  return words;
}

// The value of `key` among `words`; "none" where it is missing.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& words, const std::string& key) {
  for (const auto& word : words) {
    if (word.first == key) return word.second;
  }
  return "none";
}

}  // namespace

std::string PluginRegistry::AbiDifference(const char* moduleSignature) {
  // A null signature counts as empty, so each of the host's words is then reported as "none
  // there".
  const std::string theirs = moduleSignature != nullptr ? moduleSignature : "";
  const std::string ours = TARNWELL_ABI_SIGNATURE;
  if (theirs == ours) return "";
  const auto theirWords = SignatureWords(theirs);
  const auto ourWords = SignatureWords(ours);
  std::string difference;
  auto add = [&difference](const std::string& key, const std::string& there, const std::string& here) {
    if (there == here) return;
    difference += (difference.empty() ? "" : ", ") + key + " is " + there + " there, " + here + " here";
  };
  for (const auto& word : ourWords) add(word.first, ValueOf(theirWords, word.first), word.second);
  // Only keys the host lacks are added here; the others were compared above. With "A=1 C=3" there
  // and "A=1 B=2" here, the result is "B is none there, 2 here, C is 3 there, none here".
  for (const auto& word : theirWords) {
    if (ValueOf(ourWords, word.first) == "none") add(word.first, word.second, "none");
  }
  // The same words in another order or spacing: still not this host's.
  return difference.empty() ? "signature \"" + theirs + "\" is written otherwise than \"" + ours + "\"" : difference;
}

const PluginDesc* PluginRegistry::Find(const String& name) const {
  for (const PluginDesc& desc : records_) {
    if (desc.name == name) return &desc;
  }
  return nullptr;
}

std::vector<const PluginDesc*> PluginRegistry::LoadModule(const std::string& path) {
  const std::size_t before = records_.size();
  loadingModule_ = String(path.c_str());
  // A reason left from an earlier module would otherwise refuse this one.
  refusal_.clear();
  // RTLD_NOW: a module with a missing symbol fails here, with the loader's
  // message, instead of at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  loadingModule_ = String();
  if (handle == nullptr) {
    const char* why = dlerror();
    throw HostError("cannot load plug-in module " + path + ": " + (why ? why : "unknown error"));
  }
  // dlopen returns the same handle for a module already open. Such a load adds no records, so
  // without this lookup it would end as "registered no plug-in".
  for (const Module& loaded : modules_) {
    // Opened before: its static initialisation ran only the first time.
    if (loaded.handle != handle) continue;
    if (!loaded.refusal.empty()) throw HostError(loaded.refusal);
    return loaded.records;
  }
  if (!refusal_.empty()) {
    // Refused whole: none of its records is kept, also those that came
    // with this host's signature.
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(before), records_.end());
    // The entry keeps the message, so a later load throws it again although Refuse is not called a
    // second time.
    modules_.push_back(Module{handle,
                              {},
                              "plug-in module " + path + " was built for another ABI than this host's: " + refusal_ +
                                  "; build it again against this host's headers"});
    throw HostError(modules_.back().refusal);
  }
  std::vector<const PluginDesc*> added;
  // Growing a deque at its end leaves its elements in place, so these pointers outlast later
  // loads.
  for (std::size_t i = before; i < records_.size(); ++i) added.push_back(&records_[i]);
  if (added.empty()) {
    throw HostError("plug-in module " + path + " registered no plug-in");
  }
  modules_.push_back(Module{handle, added, std::string()});
  return added;
}

void PluginRegistry::Accept(const PluginDesc& desc) {
  const std::string who = "plug-in \"" + std::string(desc.name.chars(), desc.name.length()) + "\" from " +
                          std::string(desc.module.fileName.chars(), desc.module.fileName.length());
  if (desc.interfaceVersion != PluginDesc::kInterfaceVersion) {
    throw HostError(who + " speaks plug-in interface version " + std::to_string(desc.interfaceVersion) +
                    ", this host speaks " + std::to_string(PluginDesc::kInterfaceVersion));
  }
  if (desc.create == nullptr) {
    throw HostError(who + " has no creation function");
  }
}
