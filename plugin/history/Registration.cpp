// Registers the history plug-in with the host when its module is loaded.

#include "host/PluginDesc.h"
#include "plugin/history/History.h"

namespace {

struct Registration {
  Registration() {
    PluginDesc(&PluginTemplate<PagePlugin, History>::CreateInstance, "TarnwellHistory", 0,
               PluginDesc::kInterfaceVersion, &PluginTemplate<PagePlugin, History>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
