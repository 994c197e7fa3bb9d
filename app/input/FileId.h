#ifndef TARNWELL_APP_INPUT_FILEID_H_
#define TARNWELL_APP_INPUT_FILEID_H_

#include <cstdint>
#include <string>

// Which file an input is, whatever its name: the device and inode number.
// Two inputs of a run with different ids are two files that exist at the
// same time, and so two logs, whatever their first bytes hold. An id of
// none (0, 0) is not known: standard input, a pipe or a device, which
// are read as they come, and the logs of a state written before ids were
// kept.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool Known() const { return device != 0 || inode != 0; }
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
  bool operator!=(const FileId& o) const { return !(*this == o); }

  // The id of an open regular file; none for anything else.
  static FileId Of(int fd);
  // The id of the regular file at `path`, and its size in `size`; none
  // when there is no such file there.
  static FileId AtPath(const std::string& path, std::uint64_t* size = nullptr);
};

#endif  // TARNWELL_APP_INPUT_FILEID_H_
