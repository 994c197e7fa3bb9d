// A plug-in module for fault tests: the real plug-in, registered under its
// own name, except that writing its report runs out of memory. It shows
// what a run says and keeps when the page fails after the state was saved.

#include <new>

#include "host/PluginDesc.h"
#include "plugin/Tarnwell.h"

namespace {

class ReportOutOfMemory : public Tarnwell {
 public:
  void OutputHTML(std::ostream&, ParamTable&) override { throw std::bad_alloc(); }
};

Plugin* Create() { return new ReportOutOfMemory(); }

struct Registration {
  Registration() {
    PluginDesc(&Create, "Tarnwell", 0, 100, &PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
