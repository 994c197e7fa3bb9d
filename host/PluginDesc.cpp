#include "host/PluginDesc.h"

#include <string>

#include "host/internal/PluginRegistry.h"

PluginDesc::PluginDesc(CreateFunction createFunction, const char* pluginName, Plugin::PluginType pluginType,
                       int version, CreateFromDataFunction createFromDataFunction, int instanceLimit)
    : create(createFunction),
      createFromData(createFromDataFunction),
      interfaceVersion(version),
      maxInstances(instanceLimit),
      name(pluginName),
      type(pluginType),
      registrationIndex(-1) {}

void PluginDesc::RegisterPlugin(const char* abiSignature) const {
  try {
    PluginRegistry& registry = PluginRegistry::Instance();
    // Checked before any member is read: a record of another ABI may be
    // laid out otherwise.
    const std::string difference = PluginRegistry::AbiDifference(abiSignature);
    if (!difference.empty()) {
      registry.Refuse(difference);
      return;
    }
    registry.Add(*this);
  } catch (...) {
    // Out of memory while copying: the module then counts as having
    // registered nothing, which the host reports when it loads it.
  }
}
