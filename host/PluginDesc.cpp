#include "tarnwell/PluginDesc.h"

#include "host/PluginRegistry.h"

PluginDesc::PluginDesc(CreateFunction createFunction, const char* pluginName, Plugin::PluginType pluginType,
                       int version, CreateFromDataFunction createFromDataFunction, int instanceLimit)
    : create(createFunction),
      createFromData(createFromDataFunction),
      interfaceVersion(version),
      maxInstances(instanceLimit),
      name(pluginName),
      type(pluginType),
      registrationIndex(-1) {}

void PluginDesc::RegisterPlugin() const {
  try {
    PluginRegistry::Instance().Add(*this);
  } catch (...) {
    // Out of memory while copying: the module then counts as having
    // registered nothing, which the host reports when it loads it.
  }
}
