/*
 * Carries a run's instances and entries over to the next, guarded by a stamp of the state file.
 * Take compares the kept stamp with a fresh one and gives null on any difference.
 */
#include "app/run/RunMemory.h"

#include <sys/stat.h>

#include "app/files/Env.h"

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool RunMemory::Stamp::operator==(const Stamp& o) const {
  // Two unknown stamps are unequal too, so a state file that cannot be looked at never matches.
  return known && o.known && device == o.device && inode == o.inode && size == o.size &&
         SameTime(modified, o.modified) && SameTime(changed, o.changed);
}

RunMemory::Stamp RunMemory::Stamp::Of(const std::string& path) {
  struct stat info {};
  Stamp stamp;
  if (Env::Get().Stat(path, &info) != 0) return stamp;
  stamp.known = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  stamp.changed = info.st_ctim;
  return stamp;
}

std::unique_ptr<RunMemory::Kept> RunMemory::Take(const std::string& path) {
  // Moved out before the comparison, so that a mismatch frees what was kept and `kept_` is null on
  // every path.
  std::unique_ptr<Kept> kept = std::move(kept_);
  if (kept == nullptr || !(kept->stamp == Stamp::Of(path))) return nullptr;
  return kept;
}

std::vector<StateFile::Entry> RunMemory::WithoutTheirStates(const std::vector<StateFile::Entry>& entries,
                                                            const InstanceSet& instances) {
  std::vector<StateFile::Entry> kept;
  kept.reserve(entries.size());
  for (const StateFile::Entry& e : entries) {
    bool theirs = false;
    for (std::size_t i = 0; i < instances.size() && !theirs; ++i) {
      theirs = e.kind == StateFile::kInstance && instances.FullName(i) == e.name;
    }
    // An emptied entry keeps its place, kind and name. One of another kind keeps its payload even
    // under an instance's name.
    kept.push_back(theirs ? StateFile::Entry{e.kind, e.name, {}} : e);
  }
  return kept;
}
