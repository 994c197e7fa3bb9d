#ifndef TARNWELL_APP_INPUT_INPUTLEDGER_H_
#define TARNWELL_APP_INPUT_INPUTLEDGER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/input/InputMarks.h"
#include "app/state/StateFile.h"

// How far each log was read in earlier runs, so that no line is counted
// twice. A log is known by the first bytes of its content (up to
// LogInput::kPrefixLength), not by its name: a log that was renamed or
// compressed still starts with the same bytes, and a new log at the old
// name starts with others.
//
// Two logs whose first bytes are equal count as one log; log lines start
// with a time and an address, so this does not happen in practice.
class InputLedger {
 public:
  struct Record {
    std::string prefix;    // the log's first bytes
    std::uint64_t offset;  // bytes of content read, through a line end
    std::uint64_t lines;   // lines in those bytes
    std::string lastName;  // the name it was last read under, for messages
    TailMark tail;         // of the content before `offset`, where it is known
    GzipMark gzip;         // of the gzip file it was read to its end from
    // Records read from it by all runs: once there are any, its format is
    // known, and a bad line in it is skipped, never taken for another
    // format. A state from before they were kept counts its lines.
    std::uint64_t records = 0;
    std::vector<Checkpoint> checkpoints;  // through what was read of it as a plain file
    std::string format;     // what it was last read with (LineFormat::identity); empty: not known
    std::string w3cFields;  // a W3C log's #Fields: line in effect where it was read to
    bool readThisRun = false;  // an input of this run was this log; not stored
  };

  // Takes the records of a state file's input entries. Throws HostError
  // naming `fileName` when an entry is damaged.
  void Load(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // The records as state file entries.
  void AppendEntries(std::vector<StateFile::Entry>& entries) const;

  // The record of the log that starts with `prefix`, or null when it is new.
  // When one of the two prefixes is a prefix of the other (a log that was
  // shorter then, or is shorter now), they are the same log; of several,
  // the longest record wins.
  Record* Find(const std::string& prefix);

  // For a log that no record's prefix matches: the record whose prefix
  // starts with the same whole lines as `prefix` (one at least) and then
  // differs, the one that shares the most; null when none does. Such a log
  // is the one read before, cut inside its first bytes and grown again (or
  // another that starts with the very same lines, which logs of timed
  // requests never do).
  Record* FindSharingLines(const std::string& prefix);

  // The record of a gzip file read to its end before, known by its mark
  // alone; null when there is none.
  const Record* FindFinished(const GzipMark& mark) const;

  // Records that the log starting with `prefix` has been read through
  // `offset` bytes and `lines` lines; `tail` and `gzip` are its marks there
  // (none where they are not known).
  void Update(const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
              const std::string& name, const TailMark& tail = TailMark(), const GzipMark& gzip = GzipMark());

  // Records that the log read before, which starts with `prefix` now, was
  // read to `offset` bytes and `lines` lines, whatever was recorded: it was
  // cut back to there, or its content before the recorded offset changed
  // and this run read it to there. A later run reads on from there.
  // `formerPrefix`: the record's prefix where `prefix` does not find it
  // (a log found by FindSharingLines).
  void Reposition(const std::string& prefix, std::uint64_t offset, std::uint64_t lines, const std::string& name,
                  const TailMark& tail, const std::string& formerPrefix = std::string());

  // Adds `records` read this run to those of the log that starts with
  // `prefix` (recorded by Update).
  void AddRecords(const std::string& prefix, std::uint64_t records);
  // Records the format the log that starts with `prefix` was read with,
  // and for a W3C log the directive in effect where it was read to.
  void SetFormat(const std::string& prefix, const std::string& format, const std::string& w3cFields);
  // Replaces the checkpoints of the log that starts with `prefix`.
  void SetCheckpoints(const std::string& prefix, std::vector<Checkpoint> checkpoints);

  const std::vector<Record>& records() const { return records_; }
  // Whether anything but a name changed since Load: a log read further, a
  // new log, a cut-back, a new mark.
  bool changed() const { return changed_; }

 private:
  std::vector<Record> records_;
  bool changed_ = false;
};

#endif  // TARNWELL_APP_INPUT_INPUTLEDGER_H_
