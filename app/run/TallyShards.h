#ifndef TARNWELL_APP_RUN_TALLYSHARDS_H_
#define TARNWELL_APP_RUN_TALLYSHARDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/parse/LineBatch.h"
#include "app/run/DispatchLane.h"
#include "app/tally/InstanceSet.h"
#include "app/tally/ShardMerge.h"
#include "host/AccessFormatPlugin.h"
#include "host/Plugin.h"

// The table of every request and the failures' table counted on several
// threads: the tables that every record above 200, and every failure,
// reach, and so the bound of a run on the counting thread and on its
// lane. Each shard is a lane of its own (DispatchLane) with an instance of
// the error plug-in for each table, handed the records whose key (status,
// URL) hashes to it, in the log's order; the reading stage waits for the
// shards with the lanes before the next batch. Once every input is read,
// Fold puts each table's shards together into the table's own instance
// (MergeShards, through the merge of states), which the page, the JSON,
// the CSV and the state then read as if it had counted every record
// itself. See docs/performance.md for what it costs and buys.
//
// Owns the shards, their instances and threads; the instance set is its
// user's. Not thread-safe: called from the counting thread.
class TallyShards {
 public:
  // Makes `shards` shards of the tables `tables` (InstanceSet::
  // ShardableTables) and has `instances` pass them no record until Fold.
  // Throws std::system_error when a thread cannot be had. REQUIRES: the
  // states restored; `instances` outlives the shards.
  TallyShards(InstanceSet& instances, const std::vector<std::size_t>& tables, int shards);
  // Folds the shards, if Fold was not called (an input that failed):
  // the counts are never left behind.
  ~TallyShards();
  TallyShards(const TallyShards&) = delete;
  TallyShards& operator=(const TallyShards&) = delete;

  // Starts each shard on the records of `batch` at the lines `selected`
  // whose keys hash to it; `first` is the number in the run of the
  // batch's first line. REQUIRES: no pass is running; the batch stays as
  // it is until the shards are waited for (lanes()).
  void Start(const LineBatch& batch, const std::vector<std::uint32_t>& selected, std::uint64_t first);
  // The shards' lanes, for LaneWait.
  const std::vector<std::unique_ptr<DispatchLane>>& lanes() const { return lanes_; }
  // Waits for the shards, puts their tallies into their tables and has
  // the set pass those their records again; the shards count nothing
  // more. Throws HostError when a shard's state does not read back
  // (a plug-in that broke its word), what the shards threw, and
  // std::bad_alloc.
  void Fold();

 private:
  class Shard;
  // The shard of a key's hash.
  std::size_t ShardOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash >> 32) * static_cast<std::uint64_t>(lanes_.size())) >> 32);
  }

  InstanceSet& instances_;
  const std::vector<std::size_t> tables_;
  std::vector<std::unique_ptr<DispatchLane>> lanes_;  // each a Shard
  std::vector<Shard*> shards_;                        // the same, as shards
  std::string url_;                                   // a URL with its query string, for its hash
  const LineBatch none_;                              // for the shards' last pass, which reads no batch
  bool folded_ = false;
};

#endif  // TARNWELL_APP_RUN_TALLYSHARDS_H_
