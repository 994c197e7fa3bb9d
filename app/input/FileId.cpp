/*
 * Turns an open descriptor or a path into the device and inode pair that identifies a regular
 * file, with (0, 0) for anything else or on failure.
 */
#include "app/input/FileId.h"

#include <sys/stat.h>

#include "app/files/Env.h"

namespace {

FileId FromStat(const struct stat& info) {
  FileId id;
  id.device = static_cast<std::uint64_t>(info.st_dev);
  id.inode = static_cast<std::uint64_t>(info.st_ino);
  return id;
}

}  // namespace

FileId FileId::Of(int fd) {
  struct stat info;
  if (fd < 0 || Env::Get().Fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileId();
  return FromStat(info);
}

FileId FileId::AtPath(const std::string& path, std::uint64_t* size) {
  struct stat info;
  // On this return `size` is left as the caller set it.
  if (path.empty() || path == "-" || Env::Get().Stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return FileId();
  if (size != nullptr) *size = static_cast<std::uint64_t>(info.st_size);
  return FromStat(info);
}
