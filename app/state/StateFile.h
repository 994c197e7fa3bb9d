#ifndef TARNWELL_APP_STATE_STATEFILE_H_
#define TARNWELL_APP_STATE_STATEFILE_H_

#include <cstdint>
#include <string>
#include <vector>

// The host program's state file: what every plug-in instance saved, under
// the instance's full name, and how far each input was read. The format is
// described in docs/state-file.md.
//
// A file is read whole and verified (magic, format version, checksum,
// structure) before any of it is used; a file that fails is refused with a
// HostError that names it and says what is wrong, and it is left as it is.
// Writing is atomic: a temporary file in the same folder is written, synced
// and renamed over the old one, and the old one is kept as FILE.bak.
class StateFile {
 public:
  // Version 2 added the kInputMarks, kPage, kStatuses and kVhosts entries,
  // version 3 the kInputRecords and kInputCheckpoints entries, version 4
  // the kInputFormat, kTableStarts and kDays entries, version 5 the
  // kInputFile entries in place of kInput, version 6 the kServer entries;
  // files of earlier versions still load.
  static const std::uint32_t kFormatVersion = 6;

  enum Kind : std::uint8_t {
    kInstance = 1,          // a plug-in instance's state stream
    kInput = 2,             // how far one input was read
    kTotals = 3,            // what all runs together read
    kInputMarks = 4,        // what shows that an input is still what was read
    kPage = 5,              // the page the run wrote
    kStatuses = 6,          // error hits by status, of all runs
    kVhosts = 7,            // the virtual hosts that have tables of their own
    kInputRecords = 8,      // how many records an input has shown
    kInputCheckpoints = 9,  // line ends through what was read of an input, with their marks
    kInputFormat = 10,      // the format an input was read with, and a W3C log's #Fields: line at its read point
    kTableStarts = 11,      // when each table began to count
    kDays = 12,             // error hits per day and class, of all runs
    kInputFile = 13,        // how far one input was read, and from which file
    kServer = 14,           // a server whose counts the state holds, and how recent they are
  };

  struct Entry {
    std::uint8_t kind;
    std::string name;
    std::vector<unsigned char> payload;
  };

  // The whole file's bytes for `entries`, in format `version`.
  static std::vector<unsigned char> Encode(const std::vector<Entry>& entries, std::uint32_t version = kFormatVersion);
  // The same bytes in pieces that make the file one after another: each
  // large payload is a piece of its own, taken over, not copied, and the
  // fields between them are pieces too.
  static std::vector<std::vector<unsigned char>> EncodePieces(std::vector<Entry> entries,
                                                              std::uint32_t version = kFormatVersion);
  // The entries of a file's bytes; throws HostError naming `fileName`.
  // `version`, when given, receives the file's format version.
  static std::vector<Entry> Decode(const std::vector<unsigned char>& bytes, const std::string& fileName,
                                   std::uint32_t* version = nullptr);
  // The same, the largest payload taking over the bytes' memory instead
  // of a copy of its part of them.
  static std::vector<Entry> Decode(std::vector<unsigned char>&& bytes, const std::string& fileName,
                                   std::uint32_t* version = nullptr);

  // Reads and verifies the file. Returns false, with no entries, when it
  // does not exist; throws HostError when it cannot be read or is damaged.
  static bool Load(const std::string& path, std::vector<Entry>& entries);

  // Replaces the file atomically. Throws HostError, leaving the old file
  // whole and removing the temporary file, when anything fails. The
  // payloads, moved in, are written from their own memory and freed as
  // soon as the file has them, before the wait for the disk: a large
  // state's bytes would otherwise be held through the rest of the run.
  static void Store(const std::string& path, std::vector<Entry> entries);

  static std::string BackupPath(const std::string& path) { return path + ".bak"; }

 private:
  // Decodes `bytes`; with `owner` (the same bytes), the largest payload
  // is moved into the vector that `owner` held.
  static std::vector<Entry> DecodeInto(const std::vector<unsigned char>& bytes, const std::string& fileName,
                                       std::uint32_t* version, std::vector<unsigned char>* owner);
};

#endif  // TARNWELL_APP_STATE_STATEFILE_H_
