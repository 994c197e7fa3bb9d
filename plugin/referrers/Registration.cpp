// Registers the referrer plug-in with the host when its module is loaded.

#include "plugin/PageRegistration.h"
#include "plugin/referrers/Referrers.h"

namespace {

const PageRegistration<Referrers> registration("TarnwellReferrers");

}  // namespace
