#include "host/HistorySource.h"

// Defined here, in the host's library, so that each interface's type has
// one identity for the program and every module: dynamic_cast finds it
// across them.
HistorySource::~HistorySource() = default;
HistoryMerging::~HistoryMerging() = default;
