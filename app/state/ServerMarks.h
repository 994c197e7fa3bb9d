#ifndef TARNWELL_APP_STATE_SERVERMARKS_H_
#define TARNWELL_APP_STATE_SERVERMARKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/StateFile.h"

// Which server's counts a state holds, and how recent they are: a
// server's own state has one mark, its own; a merge of states has one for
// each server it put together. A merge knows a server by its mark's name,
// so that the same server's counts are never added twice.
struct ServerMark {
  std::string name;            // the server's identity: its host name at its state's first run, or --host-name
  std::int64_t writtenAt = 0;  // when that server's state was last written (seconds since 1970, UTC)
  bool hasLast = false;        // whether it has counted a record
  std::int64_t last = 0;       // the time of the latest record it counted
  // Whether the state holds the counts alone, with no read points: a
  // merge's, or a run's written to standard output. No run may count into
  // such a state: it would read again what the counts already hold.
  bool countsOnly = false;

  // The state entry of kind kServer, named by the server.
  StateFile::Entry ToEntry() const;
  // The marks of `entries`, in their order; none for a state of a format
  // before marks were kept. Throws HostError naming `fileName` for a
  // damaged mark.
  static std::vector<ServerMark> FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
};

// This machine's host name; "localhost" when the system gives none.
std::string ThisHostName();

// The mark a run writes into a server's own state: the name `asked`
// (--host-name) when given, else the one the state had, else this
// machine's host name. REQUIRES: `before` holds at most one mark.
ServerMark OwnMark(const std::vector<ServerMark>& before, const std::string& asked, std::int64_t now, bool hasLast,
                   std::int64_t last);

#endif  // TARNWELL_APP_STATE_SERVERMARKS_H_
