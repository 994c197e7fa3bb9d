// A small plug-in module for the loader's ABI check. It registers
// "AbiProbe" with the signature that TARNWELL_PROBE_SIGNATURE selects:
// 0 the signature of its own build (built with another C++ library ABI
// for one of the probes), 1 to 3 one that differs in one word.

#include <ostream>

#include "host/AbiSignature.h"
#include "host/PluginDesc.h"
#include "plugin/PluginTemplate.h"

#if TARNWELL_PROBE_SIGNATURE == 0
#define PROBE_SIGNATURE TARNWELL_ABI_SIGNATURE
#elif TARNWELL_PROBE_SIGNATURE == 1
#define PROBE_SIGNATURE                                                                                  \
  TARNWELL_ABI_SIGNATURE_OF(TARNWELL_ABI_TEXT(TARNWELL_PLUGIN_INTERFACE), "2", TARNWELL_ABI_CXX_LIBRARY, \
                            TARNWELL_ABI_TEXT_BLOCKS)
#elif TARNWELL_PROBE_SIGNATURE == 2
#define PROBE_SIGNATURE                                                                            \
  TARNWELL_ABI_SIGNATURE_OF("99", TARNWELL_ABI_TEXT(__SIZEOF_POINTER__), TARNWELL_ABI_CXX_LIBRARY, \
                            TARNWELL_ABI_TEXT_BLOCKS)
#elif TARNWELL_PROBE_SIGNATURE == 3
#define PROBE_SIGNATURE                                                                                          \
  TARNWELL_ABI_SIGNATURE_OF(TARNWELL_ABI_TEXT(TARNWELL_PLUGIN_INTERFACE), TARNWELL_ABI_TEXT(__SIZEOF_POINTER__), \
                            TARNWELL_ABI_CXX_LIBRARY, "elsewhere")
#endif

namespace {

class AbiProbe : public PluginTemplate<PagePlugin, AbiProbe> {
 public:
  AbiProbe() : PluginTemplate<PagePlugin, AbiProbe>("AbiProbe") {}
  void OutputHTML(std::ostream& os, ParamTable&) override { os << "AbiProbe"; }
  void GetFullName(ParamTable&, String& fullName, int) override { fullName = name; }
};

struct Registration {
  Registration() {
    PluginDesc(&AbiProbe::CreateInstance, "AbiProbe", 0, PluginDesc::kInterfaceVersion, &AbiProbe::CreateInstanceData,
               -1)
        .RegisterPlugin(PROBE_SIGNATURE);
  }
};

const Registration registration;

}  // namespace
