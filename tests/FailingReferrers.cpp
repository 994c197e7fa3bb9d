// The real referrer plug-in, registered under its own name, except that
// its instances fail once they have been given 5000 records: by running
// out of memory, or with an error of the plug-in's own, as the variable
// TARNWELL_TEST_REFERRERS_FAIL says ("memory" or "error"). A run counts
// with it on a thread of its own (DispatchLane), so it shows what a run
// does when that thread fails.

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/PluginDesc.h"
#include "plugin/referrers/Referrers.h"

namespace {

class FailingReferrers : public Referrers {
 public:
  static const int kRecords = 5000;

  void ProcessAccess(AccessFormatPlugin& record) override {
    if (++given_ == kRecords) {
      const char* how = std::getenv("TARNWELL_TEST_REFERRERS_FAIL");
      if (how != nullptr && std::strcmp(how, "memory") == 0) throw std::bad_alloc();
      throw std::runtime_error("the referrer plug-in failed at its record " + std::to_string(kRecords));
    }
    Referrers::ProcessAccess(record);
  }

 private:
  int given_ = 0;
};

Plugin* Create() { return new FailingReferrers(); }

struct Registration {
  Registration() {
    PluginDesc(&Create, "TarnwellReferrers", 0, PluginDesc::kInterfaceVersion,
               &PluginTemplate<PagePlugin, Referrers>::CreateInstanceData, -1)
        .RegisterPlugin();
  }
};

const Registration registration;

}  // namespace
