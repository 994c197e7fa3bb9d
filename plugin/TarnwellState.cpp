/*
 * Keeps the error tally across runs; loading empties it first, whatever the stream's version.
 */
#include "plugin/Tarnwell.h"
#include "plugin/VersionedState.h"

void Tarnwell::SaveState(Serialize& stream) { SaveVersionedState(stream, kStateVersion, errorCounts); }

void Tarnwell::LoadState(Serialize& stream) {
  ResetState();
  LoadVersionedState(stream, kStateVersion, errorCounts, name);
}
