// The real referrer plug-in, registered under its own name, except that
// its instances fail once they have been given 5000 records: by running
// out of memory, with an error of the plug-in's own, or with an object
// that is no standard exception, as the variable
// TARNWELL_TEST_REFERRERS_FAIL says ("memory", "error" or "other"). A run counts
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
      if (how != nullptr && std::strcmp(how, "other") == 0) throw kRecords;  // no std::exception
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
