#ifndef TARNWELL_PLUGIN_PAGEREGISTRATION_H_
#define TARNWELL_PLUGIN_PAGEREGISTRATION_H_

#include "host/PluginDesc.h"
#include "plugin/PluginTemplate.h"

// Registers the page plug-in `Derived` with the host under `name`, for
// this build's interface, with no limit on its instances: a module of one
// plug-in holds one such object at namespace scope, made when the module
// is loaded. Nothing is done at unload.
template <class Derived>
class PageRegistration {
 public:
  explicit PageRegistration(const char* name) {
    PluginDesc(&PluginTemplate<PagePlugin, Derived>::CreateInstance, name, 0, PluginDesc::kInterfaceVersion,
               &PluginTemplate<PagePlugin, Derived>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

#endif  // TARNWELL_PLUGIN_PAGEREGISTRATION_H_
