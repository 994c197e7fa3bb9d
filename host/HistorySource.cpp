#include "host/HistorySource.h"

// Defined here, in the host's library, so that the interface's type has
// one identity for the program and every module: dynamic_cast finds it
// across them.
HistorySource::~HistorySource() = default;
