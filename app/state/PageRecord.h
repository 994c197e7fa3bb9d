#ifndef TARNWELL_APP_STATE_PAGERECORD_H_
#define TARNWELL_APP_STATE_PAGERECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "app/state/TableFigures.h"

// What the state remembers of the report page its run wrote: where it is,
// the settings it was made with, and a token that the page carries in its
// last line. A later run that finds nothing new, with the same settings,
// and the same page still in place, leaves page and state as they are
// instead of making both again.
struct PageRecord {
  std::uint64_t token = 0;           // 0: no page recorded
  std::uint64_t settings = 0;        // of what shapes the page
  std::string path;                  // the page file, links resolved
  std::vector<TableFigures> tables;  // the known ones on the page, for a run that does not make it again

  // The record in `entries`, or none. Throws HostError naming `fileName`
  // when the entry is damaged.
  static PageRecord FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  StateFile::Entry ToEntry() const;

  // A token for a new page: no two pages get the same one.
  static std::uint64_t NewToken();
  // The page's last line, which carries the token.
  static std::string LastLine(std::uint64_t token);
  // Whether the file at `path` still ends with this record's last line.
  bool StillInPlace() const;
};

// A checksum of texts that stays the same from build to build (64-bit
// FNV-1a), for the settings of a page.
std::uint64_t SettingsChecksum(const std::vector<std::string>& texts);

#endif  // TARNWELL_APP_STATE_PAGERECORD_H_
