/*
 * Restores the tally, reset first because a refused version leaves it untouched.
 */
#include "plugin/Tarnwell.h"
#include "plugin/VersionedState.h"

void Tarnwell::LoadState(Serialize& stream) {
  ResetState();
  LoadVersionedState(stream, kStateVersion, errorCounts, name);
}
