#ifndef TARNWELL_APP_FILES_FILEIO_H_
#define TARNWELL_APP_FILES_FILEIO_H_

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// File operations that either succeed whole or say what failed, naming the
// file. `what` names the file's role in messages ("state file", "report").

// Reads the whole file into `bytes`. Returns false when it does not exist;
// throws HostError when it exists but cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, const std::string& what);

// Who may read a file that a replacement creates. A file that is replaced
// keeps its mode, and its owner and group where the run may set them.
enum class Permissions {
  kUsual,    // as the user's umask allows (0666 less the umask)
  kPrivate,  // the owner only (0600): for files that hold log content
};

// Replaces `path` with `bytes` so that at every moment the path holds
// either its old content or the new one, whole: the bytes go to a temporary
// file in the same folder, which is synced and renamed over `path`, and the
// folder is synced. When `backup` is not empty the old file is kept there.
// Throws HostError, leaving the old file whole and no temporary file behind,
// when anything fails (a full disk, a size limit, a missing folder). The
// bytes are freed once the file has them, before the wait for the disk.
void ReplaceFileAtomically(const std::string& path, std::vector<unsigned char> bytes, const std::string& what,
                           const std::string& backup = std::string(), Permissions permissions = Permissions::kUsual);
// The same for content in pieces, which make the file one after another.
void ReplaceFileAtomically(const std::string& path, std::vector<std::vector<unsigned char>> pieces,
                           const std::string& what, const std::string& backup = std::string(),
                           Permissions permissions = Permissions::kUsual);

// Whether a replacement waits until the new content is on the disk.
enum class Durability {
  kSynced,       // file and folder synced: after a power failure, old or new
  kRenamedOnly,  // renamed without waiting: whole for every reader, but a
                 // power failure soon after may leave the file empty
};

// The same for content that `write` produces on the stream it is given, so
// that a large file never has to be held in memory. The stream writes
// straight to the temporary file; a failure to write there ends the
// replacement as above, after `write` returns.
void ReplaceFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                           const std::string& what, Durability durability, const std::string& backup = std::string(),
                           Permissions permissions = Permissions::kUsual);

// The same replacement in two steps, for a file that may only take its new
// content once something else has succeeded: Write puts the content in a
// temporary file beside `path`, Commit renames it over `path`. Destroyed
// without a Commit, it removes the temporary file and `path` stays as it
// was. Each step throws HostError naming the file. Not for two threads at
// once.
//
// The temporary file is ".NAME.tarnwell-XXXXXX" beside NAME, and is locked
// while it is in use, so that RemoveStaleTemporaries can tell the ones a
// killed run left behind from the ones a run is writing.
class StagedFile {
 public:
  // Creates the temporary file.
  StagedFile(const std::string& path, const std::string& what, Durability durability,
             Permissions permissions = Permissions::kUsual);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes the whole content, and for kSynced waits until it is on the disk.
  void Write(const std::function<void(std::ostream&)>& write);
  // The same for content already in memory, in pieces written one after
  // another as they are, with no thread or buffer of their own; each is
  // freed once the file has it, before the wait for the disk.
  void Write(std::vector<std::vector<unsigned char>> pieces);
  // REQUIRES: Write succeeded. Keeps the old file at `backup` when that is
  // not empty, then puts the new content in place.
  void Commit(const std::string& backup = std::string());

 private:
  // Syncs (for kSynced) and closes the written file, whatever happens.
  void Finish(int fd);

  std::string path_;
  std::string what_;
  Durability durability_;
  std::string temporary_;
  int fd_ = -1;
  int lockFd_ = -1;  // holds the temporary file's lock until it is renamed or removed
  bool written_ = false;
  bool committed_ = false;
};

// Removes the temporary files of `path` (see StagedFile) that no run is
// writing: those a killed run left. Returns how many it removed.
int RemoveStaleTemporaries(const std::string& path);

// Writes what `write` produces straight to `fd` (a pipe, a terminal, a
// device), which is not closed; `name` names it in messages. Throws
// HostError when a write fails.
void WriteToDescriptor(int fd, const std::string& name, const std::function<void(std::ostream&)>& write,
                       const std::string& what);

// The folder part of a path ("." when there is none), and the rest.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

#endif  // TARNWELL_APP_FILES_FILEIO_H_
