// Registers the referrer plug-in with the host when its module is loaded.

#include "host/PluginDesc.h"
#include "plugin/referrers/Referrers.h"

namespace {

struct Registration {
  Registration() {
    PluginDesc(&PluginTemplate<PagePlugin, Referrers>::CreateInstance, "TarnwellReferrers", 0,
               PluginDesc::kInterfaceVersion, &PluginTemplate<PagePlugin, Referrers>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
