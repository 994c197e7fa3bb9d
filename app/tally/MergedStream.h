#ifndef TARNWELL_APP_TALLY_MERGEDSTREAM_H_
#define TARNWELL_APP_TALLY_MERGEDSTREAM_H_

#include <cstdint>
#include <vector>

#include "app/tally/KeySums.h"
#include "app/tally/TableMerge.h"

// The state stream of a merged tally, written from the sums of the
// merge's shards: the version word, a default of 0 as the plug-ins keep
// it, then every key of every shard once with its sum, in `order`. The
// keys are cut into ranges of that order at keys sampled from the shards,
// and each range is sorted and written into its own place on one of up to
// `threads` threads: the bytes are the same for any number of threads and
// of shards.
std::vector<unsigned char> WriteMergedStream(const std::vector<KeySums>& shards, KeyOrder order, std::int32_t version,
                                             unsigned threads);

#endif  // TARNWELL_APP_TALLY_MERGEDSTREAM_H_
