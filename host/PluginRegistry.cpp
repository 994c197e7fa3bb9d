#include "host/PluginRegistry.h"

#include <dlfcn.h>

#include "tarnwell/HostError.h"

PluginRegistry& PluginRegistry::Instance() {
  static PluginRegistry registry;
  return registry;
}

void PluginRegistry::Add(const PluginDesc& desc) {
  records_.push_back(desc);
  PluginDesc& kept = records_.back();
  kept.module = MSFilename(loadingModule_);
  kept.registrationIndex = static_cast<int>(records_.size()) - 1;
}

const PluginDesc* PluginRegistry::Find(const String& name) const {
  for (const PluginDesc& desc : records_) {
    if (desc.name == name) return &desc;
  }
  return nullptr;
}

std::vector<const PluginDesc*> PluginRegistry::LoadModule(const std::string& path) {
  // Marks where this load's records begin: with 3 kept before and 5 after, indices 3 and 4 are
  // new.
  const std::size_t before = records_.size();
  loadingModule_ = String(path.c_str());
  // RTLD_NOW: a module with a missing symbol fails here, with the loader's
  // message, instead of at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  loadingModule_ = String();
  if (handle == nullptr) {
    const char* why = dlerror();
    throw HostError("cannot load plug-in module " + path + ": " + (why ? why : "unknown error"));
  }
  // This must come before the empty check, because a repeated load adds no records and would
  // otherwise be reported as a failure.
  for (const auto& loaded : modules_) {
    // Opened before: its static initialisation ran only the first time.
    if (loaded.first == handle) return loaded.second;
  }
  std::vector<const PluginDesc*> added;
  // Appending to a deque leaves its elements in place, so these pointers survive later loads.
  for (std::size_t i = before; i < records_.size(); ++i) added.push_back(&records_[i]);
  if (added.empty()) {
    throw HostError("plug-in module " + path + " registered no plug-in");
  }
  modules_.emplace_back(handle, added);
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
