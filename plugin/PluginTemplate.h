#ifndef TARNWELL_PLUGIN_PLUGINTEMPLATE_H_
#define TARNWELL_PLUGIN_PLUGINTEMPLATE_H_

#include "host/Plugin.h"

// Connects a plug-in class to the host's factory protocol. `Base` is the
// host base class it derives from, `Derived` the plug-in class that derives
// from this template. It holds no data of its own.
template <class Base, class Derived>
class PluginTemplate : public Base {
 public:
  explicit PluginTemplate(const String& pluginName) : Base(pluginName) {}
  ~PluginTemplate() override = default;

  // A new instance on the heap; the caller owns it and deletes it through
  // Plugin*.
  static Plugin* CreateInstance() { return new Derived(); }

  // Creation from data is not supported: always a null pointer, whatever
  // the argument.
  static Plugin* CreateInstanceData(void*) { return nullptr; }

  Plugin::PluginType GetType() const override { return 0; }
};

#endif  // TARNWELL_PLUGIN_PLUGINTEMPLATE_H_
