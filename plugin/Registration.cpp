// Registers the plug-in with the host when the module is loaded. Nothing is
// done at unload.

#include "host/PluginDesc.h"
#include "plugin/Tarnwell.h"

namespace {

struct Registration {
  Registration() {
    PluginDesc(&PluginTemplate<PagePlugin, Tarnwell>::CreateInstance, "Tarnwell", 0, 100,
               &PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
