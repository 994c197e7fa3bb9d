#ifndef TARNWELL_HOST_PLUGINDESC_H_
#define TARNWELL_HOST_PLUGINDESC_H_

#include "host/AbiSignature.h"
#include "host/Export.h"
#include "host/Plugin.h"
#include "host/String.h"
#include "values/MSFilename.h"

// The registration record that a plug-in module hands to the host while it
// is loaded. The module builds one as a temporary and destroys it as soon as
// RegisterPlugin returns, so the registry keeps a copy, member by member.
//
// REQUIRES: `pluginName` stays valid while the module is loaded (a literal
// of the module).
class TARNWELL_API PluginDesc {
 public:
  typedef Plugin* (*CreateFunction)();
  typedef Plugin* (*CreateFromDataFunction)(void*);

  // The interface version this host speaks; a record of another version is
  // refused when the host looks the plug-in up.
  static const int kInterfaceVersion = TARNWELL_PLUGIN_INTERFACE;

  PluginDesc(CreateFunction create, const char* pluginName, Plugin::PluginType type, int version,
             CreateFromDataFunction createFromData, int maxInstances);

  // Copies this record into the host's registry, where it is found by name,
  // when `abiSignature` is the host's own (host/AbiSignature.h); with
  // another, the registry notes the module as refused, naming each
  // difference, and reads nothing of the record. The default is the
  // signature of the module's own build, computed where it calls this.
  // Never throws: it runs during a module's static initialisation, where an
  // exception would end the process.
  void RegisterPlugin(const char* abiSignature = TARNWELL_ABI_SIGNATURE) const;

  // The creation functions; the caller owns what they return.
  CreateFunction create;
  CreateFromDataFunction createFromData;
  // The plug-in interface version the module was built for.
  int interfaceVersion;
  // The most instances the host may create; negative for no limit.
  int maxInstances;
  // The module file that registered the record, set by the registry.
  MSFilename module;
  String name;
  Plugin::PluginType type;
  // Position in the registry, set by the registry.
  int registrationIndex;
};

#endif  // TARNWELL_HOST_PLUGINDESC_H_
