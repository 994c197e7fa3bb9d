// Registers the history plug-in with the host when its module is loaded.

#include "plugin/PageRegistration.h"
#include "plugin/history/History.h"

namespace {

const PageRegistration<History> registration("TarnwellHistory");

}  // namespace
