#ifndef TARNWELL_HOST_INTERNAL_PLUGINREGISTRY_H_
#define TARNWELL_HOST_INTERNAL_PLUGINREGISTRY_H_

#include <deque>
#include <string>
#include <vector>

#include "host/PluginDesc.h"
#include "host/internal/ProgramApi.h"

// The host's registry of plug-ins: a copy of every registration record that
// a loaded module handed over, in the order they came. Also opens modules
// with the system's dynamic loader.
//
// Modules register during loading, which happens on the host's main thread;
// the registry is not synchronised.
class TARNWELL_PROGRAM_API PluginRegistry {
 public:
  static PluginRegistry& Instance();

  // Keeps a copy of `desc`, tagging it with the module being loaded.
  void Add(const PluginDesc& desc);
  // Notes that the module being loaded registered a record built for
  // another ABI: `why` names the differences. LoadModule then refuses the
  // module whole.
  void Refuse(const std::string& why);

  // What differs between a module's ABI signature and the host's own
  // (host/AbiSignature.h), as "KEY is VALUE there, VALUE here", one
  // difference after another; empty when they are the same.
  static std::string AbiDifference(const char* moduleSignature);

  // The first record registered under `name` (letter case counting), or
  // null. Records never move: the pointer stays valid.
  const PluginDesc* Find(const String& name) const;

  // Opens the module at `path` with dlopen and returns the records it
  // registered. Throws HostError naming the file when it cannot be opened,
  // was built for another ABI (naming each difference; again on every
  // later load of it) or registered nothing. The module stays loaded for
  // the life of the process: its code backs the records and the instances.
  std::vector<const PluginDesc*> LoadModule(const std::string& path);

  // Checks that `desc` is a record this host can use: the interface version
  // it speaks and a creation function. Throws HostError saying what is
  // wrong and which module it came from.
  static void Accept(const PluginDesc& desc);

  const std::deque<PluginDesc>& Records() const { return records_; }

 private:
  PluginRegistry() = default;

  // A module opened: the records it registered, or why it was refused.
  struct Module {
    void* handle;
    std::vector<const PluginDesc*> records;
    std::string refusal;
  };

  std::deque<PluginDesc> records_;
  String loadingModule_;
  // Why the module being loaded is refused; empty while it is not.
  std::string refusal_;
  std::vector<Module> modules_;
};

#endif  // TARNWELL_HOST_INTERNAL_PLUGINREGISTRY_H_
