#ifndef TARNWELL_APP_INPUT_INPUTLEDGER_H_
#define TARNWELL_APP_INPUT_INPUTLEDGER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/input/FileId.h"
#include "app/input/InputMarks.h"
#include "app/state/StateFile.h"

// How far each log was read in earlier runs, so that no line is counted
// twice. A log is known by the file it was read from (FileId) and by the
// first bytes of its content (up to LogInput::kPrefixLength): a log that
// was renamed is the same file, one that was compressed or copied before
// its file went still starts with the same bytes, and a new log at the old
// name is another file that starts with others.
//
// The first bytes alone never make two files of a run one log: the inputs
// of a run (Expect) that exist at the same time are as many logs, whatever
// they share. A file is taken as the continuation of a log read from
// another file only where that file is gone or moved, and only by the
// input that resembles it the most; the lines that all W3C logs begin
// with (their directives) never make two logs resemble each other.
class InputLedger {
 public:
  struct Record {
    std::string prefix;    // the log's first bytes
    std::uint64_t offset;  // bytes of content read, through a line end
    std::uint64_t lines;   // lines in those bytes
    std::string lastName;  // the name it was last read under: for messages, and where its file may be still
    TailMark tail;         // of the content before `offset`, where it is known
    GzipMark gzip;         // of the gzip file it was read to its end from
    // Records read from it by all runs: once there are any, its format is
    // known, and a bad line in it is skipped, never taken for another
    // format. A state from before they were kept counts its lines.
    std::uint64_t records = 0;
    std::vector<Checkpoint> checkpoints;  // through what was read of it as a plain file
    std::string format;                   // what it was last read with (LineFormat::identity); empty: not known
    std::string w3cFields;                // a W3C log's #Fields: line in effect where it was read to
    FileId file;                          // the file it was last read from; none where not known
    bool readThisRun = false;             // an input of this run was this log; not stored
    std::size_t takenBy = kNoInput;       // the position of the input of this run that is this log; not stored
    // Of `prefix`, for a quick look over many records: a hash of its bytes
    // through its first line that is not a directive, whether that line
    // ends within it, and whether it has one at all. Not stored.
    std::uint64_t headHash = 0;
    bool headWhole = false;
    bool headAny = false;
  };
  static constexpr std::size_t kNoInput = static_cast<std::size_t>(-1);
  // What Identify returns for a log that no record is.
  static constexpr std::size_t kNew = static_cast<std::size_t>(-1);

  // How a log's first bytes relate to a record's.
  enum Likeness {
    kUnlike,
    kSharesLines,  // the same whole lines, then others: cut inside its first bytes and grown again
    kStartsAlike,  // one starts with the other: the log grew, or is shorter now
    kFinished,     // the gzip file read to its end, known by its mark
  };

  // What the run knows of one of its inputs before it reads any: which
  // file it is, and where it could be read without waiting (a regular
  // file), its first bytes and its gzip mark.
  struct Probe {
    std::string name;  // as the input is told
    FileId file;
    std::uint64_t size = 0;  // of the file
    bool hasPrefix = false;
    std::string prefix;
    GzipMark gzip;
    // The record of another file that it is closest to, and how close
    // (set by Expect).
    std::size_t closest = kNew;
    Likeness likeness = kUnlike;
    std::size_t alikeBytes = 0;
  };

  // Takes the records of a state file's input entries. Throws HostError
  // naming `fileName` when an entry is damaged.
  void Load(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // The records as state file entries.
  void AppendEntries(std::vector<StateFile::Entry>& entries) const;

  // The inputs of the run, in their order (what Identify's positions
  // refer to).
  void Expect(std::vector<Probe> inputs);
  const std::vector<Probe>& inputs() const { return inputs_; }

  // The record that the input at `position` of the run is (its first bytes
  // `prefix`, its file `file`, its gzip mark `gzip`), and in `how` how it
  // was known; kNew for a log that no record is. The record read from the
  // same file comes first; another only where its file is gone or moved,
  // no other input of the run is it or resembles it as much, and the two
  // share more than directive lines.
  std::size_t Identify(std::size_t position, const std::string& name, const std::string& prefix, const FileId& file,
                       const GzipMark& gzip, Likeness* how = nullptr) const;

  // The record of a gzip file read to its end before, known by its mark
  // alone; null when there is none.
  const Record* FindFinished(const GzipMark& mark) const;

  // Records that the log starting with `prefix` has been read through
  // `offset` bytes and `lines` lines; `tail` and `gzip` are its marks there
  // (none where they are not known). The log is the record `id`, or a new
  // one for kNew; returns its id.
  std::size_t Update(std::size_t id, const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                     const std::string& name, const FileId& file = FileId(), const TailMark& tail = TailMark(),
                     const GzipMark& gzip = GzipMark());
  // Records that the log read before (record `id`), which starts with
  // `prefix` now, was read to `offset` bytes and `lines` lines, whatever
  // was recorded: it was cut back to there, or its content before the
  // recorded offset changed and this run read it to there. A later run
  // reads on from there.
  void Reposition(std::size_t id, const std::string& prefix, std::uint64_t offset, std::uint64_t lines,
                  const std::string& name, const FileId& file, const TailMark& tail);

  // Marks the record `id` as the input at `position` of this run.
  void Take(std::size_t id, std::size_t position);
  // Adds `records` read this run to those of the record `id`.
  void AddRecords(std::size_t id, std::uint64_t records);
  // Records the format the log `id` was read with, and for a W3C log the
  // directive in effect where it was read to.
  void SetFormat(std::size_t id, const std::string& format, const std::string& w3cFields);
  // Replaces the checkpoints of the log `id`.
  void SetCheckpoints(std::size_t id, std::vector<Checkpoint> checkpoints);

  const std::vector<Record>& records() const { return records_; }
  // Whether anything but a name changed since Load: a log read further, a
  // new log, a cut-back, a new mark, a log found in another file.
  bool changed() const { return changed_; }

 private:
  // Whether the file of `r` still holds that log, for the input at
  // `position` that resembles it: another input of the run that is its
  // file and still starts as it did, or the file still at its last name
  // and still starting so.
  bool StillInPlace(const Record& r, std::size_t position) const;
  // The record of the input's own file that it still is: one that starts
  // alike, or that it shares lines with under its name (or one rotation
  // gives it) where no other input of the run starts as the record does.
  std::size_t OfTheSameFile(std::size_t position, const std::string& name, const std::string& prefix,
                            const FileId& file, const GzipMark& gzip, Likeness& how) const;
  // Sets a record's first bytes, and what a quick look over them needs.
  static void SetPrefix(Record& r, const std::string& prefix);
  // The record most like `prefix`, of the same file or (`sameFile` false)
  // of another; kNew when none is. Only what shares more than directives,
  // and some first lines only under the record's name (UnderItsName).
  std::size_t Closest(const std::string& name, const std::string& prefix, const FileId& file, const GzipMark& gzip,
                      bool sameFile, Likeness& how, std::size_t& bytes) const;
  // Whether another input of the run than `position` (of file `file`) is
  // closest to the record `id` too, and at least as close as `how` and
  // `bytes` tell.
  bool ResembledByAnother(std::size_t id, std::size_t position, const FileId& file, Likeness how,
                          std::size_t bytes) const;

  std::vector<Record> records_;
  std::vector<Probe> inputs_;
  bool changed_ = false;
};

#endif  // TARNWELL_APP_INPUT_INPUTLEDGER_H_
