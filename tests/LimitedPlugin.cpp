// The real plug-in, registered under its own name with a record that
// allows the host three instances of it: what a run that needs more must
// refuse before it counts.

#include "host/PluginDesc.h"
#include "plugin/Tarnwell.h"

namespace {

struct Registration {
  Registration() {
    PluginDesc(&PluginTemplate<PagePlugin, Tarnwell>::CreateInstance, "Tarnwell", 0, PluginDesc::kInterfaceVersion,
               &PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData, 3)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
