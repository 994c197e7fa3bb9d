#ifndef TARNWELL_TESTS_STATEPROBE_H_
#define TARNWELL_TESTS_STATEPROBE_H_

#include <algorithm>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "host/HostError.h"

// A state file's bytes without what tells one run from another: the record
// of the page it wrote (its path and a token of its own), the times the
// counts by status and by day began, the times its tables began and the
// time in its server's mark. What is left two runs on the same inputs must
// write alike. Bytes that do not decode come back unchanged.
inline std::string WithoutPageRecord(const std::string& state) {
  const std::vector<unsigned char> bytes(state.begin(), state.end());
  std::vector<StateFile::Entry> entries;
  try {
    entries = StateFile::Decode(bytes, "state");
  } catch (const HostError&) {
    return state;
  }
  std::vector<StateFile::Entry> kept;
  for (StateFile::Entry e : entries) {
    if (e.kind == StateFile::kPage || e.kind == StateFile::kTableStarts) continue;
    // since when, first; when the server's state was written, first
    const bool timed = e.kind == StateFile::kStatuses || e.kind == StateFile::kDays || e.kind == StateFile::kServer;
    if (timed && e.payload.size() >= 8) std::fill(e.payload.begin(), e.payload.begin() + 8, 0);
    kept.push_back(e);
  }
  const std::vector<unsigned char> out = StateFile::Encode(kept);
  return std::string(out.begin(), out.end());
}

#endif  // TARNWELL_TESTS_STATEPROBE_H_
