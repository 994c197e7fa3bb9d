#ifndef TARNWELL_APP_TALLY_TABLEMERGE_H_
#define TARNWELL_APP_TALLY_TABLEMERGE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tally/KeptTables.h"

// The hits of a tally by key, as its state stream holds them.
using HitsByKey = std::map<std::string, std::uint64_t>;

// The tallies of one table definition, put together from several states:
// each key's counts added as the table's plug-in counts them, whatever
// state they come from. Each kind of table has its add in one place, here:
// a merge of shards of one table adds up through the same one.
//
// Add and Result take and give a plug-in's state stream in the version
// the plug-in writes now (a stream of an older version is read back and
// saved again by its plug-in first). A key that one stream holds twice
// counts with its last count, as the plug-in restoring the stream keeps
// it. A merge may do its work on threads of its own; it is not
// thread-safe itself.
class TableMerge {
 public:
  // The table of one state, and its name for a failure.
  struct Part {
    std::vector<unsigned char> stream;
    std::string from;
  };

  virtual ~TableMerge() = default;
  // Adds the table of one state, `from` naming it in a failure. Throws
  // HostError naming `from` for a stream that does not read back whole,
  // of another version than the first one added, or a sum that no count
  // of the plug-in holds; after a failure the merge is to be dropped.
  virtual void Add(const std::vector<unsigned char>& stream, const std::string& from) = 0;
  // Adds each of `parts` in turn, as that many Adds do, failing as the
  // first of them that fails; the merge keeps their bytes.
  virtual void AddAll(std::vector<Part> parts) {
    for (const Part& part : parts) Add(part.stream, part.from);
  }
  // The merged table's state stream, its keys in the merge's KeyOrder.
  virtual std::vector<unsigned char> Result() const = 0;
};

// The order of the merged stream's keys, which is the order a plug-in
// restoring it adds them in, and so the order of its rows of equal hits.
enum class KeyOrder {
  // The order of their bytes: the same whichever order the states were
  // added in and however their records were split among them. States'
  // streams list their keys in their tallies' own order.
  kByBytes,
  // The order first added, the first stream's first: the very tally of one
  // instance that counted all the records, when each stream lists its keys
  // in the order first counted and the streams are added in the order of
  // their records (shards of one count).
  kFirstAdded,
};

// The merge of the tables of `kind`: the error plug-in's tables and the
// referrer plug-in's are both tallies of hits by a text key. It adds
// their keys up in shards on up to `threads` threads; the result is the
// same for any number of them.
std::unique_ptr<TableMerge> MergeOf(KeptTable::Kind kind, KeyOrder order = KeyOrder::kByBytes, unsigned threads = 1);

// The hits by key of a tally's state stream, and its version word; a key
// stored twice has its last count, as in the plug-in restoring it. Throws
// HostError naming `from` as Add does.
HitsByKey ReadHitsTally(const std::vector<unsigned char>& stream, const std::string& from, std::int32_t& version);

// Whether `stream` is a tally's state stream that its plug-in would read
// back whole, with no count below 0, and of which version: one the
// merge adds as it is, when the version is the plug-in's own. A key stored
// twice is no reason against it, since the merge keeps the last count too.
bool ReadsBackWhole(const std::vector<unsigned char>& stream, std::int32_t& version);

#endif  // TARNWELL_APP_TALLY_TABLEMERGE_H_
