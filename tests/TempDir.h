/*
 * Gives a test a scratch folder of its own under TMPDIR or /tmp. The constructor makes the folder,
 * the members that take a file name resolve it through Path(), and the destructor deletes the
 * whole tree. An empty path_ means that no folder could be made.
 */
#ifndef TARNWELL_TESTS_TEMPDIR_H_
#define TARNWELL_TESTS_TEMPDIR_H_

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// A fresh folder for one test, removed with its files afterwards.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-test-XXXXXX";
    // mkdtemp writes the unique name over the X's in pattern itself, so it needs the string's own
    // writable buffer, and pattern is the finished path on success.
    path_ = mkdtemp(&pattern[0]) ? pattern : std::string();
  }
  ~TempDir() { Remove(path_); }
  // A copy would hold the same path, and the first of the two destroyed would delete the folder
  // under the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  bool Exists(const std::string& name) const {
    struct stat info;
    return stat(Path(name).c_str(), &info) == 0;
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  void Append(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::app);
    out << bytes;
  }

  // The names in the folder, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void Remove(const std::string& path) {
    // Nothing was created, so there is nothing to delete.
    if (path.empty()) return;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string child = path + "/" + n;
        struct stat info;
        // lstat looks at a link itself, so a link to a folder is unlinked and what it points to
        // stays.
        if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
          Remove(child);
        else
          unlink(child.c_str());
      }
      closedir(d);
    }
    // rmdir takes only an empty folder, hence the children go first.
    rmdir(path.c_str());
  }

  std::string path_;
};

#endif  // TARNWELL_TESTS_TEMPDIR_H_
