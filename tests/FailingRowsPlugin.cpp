// A plug-in module for fault tests: the real plug-in, registered under its
// own name, except that listing its rows as data runs out of memory. It
// shows what a run says and keeps when the rows for the JSON and CSV files
// fail while the state is being saved.

#include <new>

#include "host/PluginDesc.h"
#include "plugin/Tarnwell.h"

namespace {

class RowsOutOfMemory : public Tarnwell {
 public:
  void ListRows(std::vector<ReportRow>&, std::size_t) override { throw std::bad_alloc(); }
};

Plugin* Create() { return new RowsOutOfMemory(); }

struct Registration {
  Registration() {
    PluginDesc(&Create, "Tarnwell", 0, 100, &PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
