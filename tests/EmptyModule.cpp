// A plug-in module whose static initialisation runs and registers nothing:
// it builds its registration record and never hands it over, as a module
// whose registration was left out of its build would.

#include "host/PluginDesc.h"

namespace {

Plugin* CreateNothing() { return nullptr; }

struct Unregistered {
  Unregistered() : desc(&CreateNothing, "Tarnwell", 0, PluginDesc::kInterfaceVersion, nullptr, -1) {}
  PluginDesc desc;
};

const Unregistered unregistered;

}  // namespace
