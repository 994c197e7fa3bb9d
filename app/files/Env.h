#ifndef TARNWELL_APP_FILES_ENV_H_
#define TARNWELL_APP_FILES_ENV_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The one way the program reaches the files it reads, writes and locks:
// every open, read, write, rename, link, sync, lock and stat of app/ goes
// through an Env, so that a test can put one in place that fails a chosen
// call and drive each error path in-process, under any sanitizer. Only what
// the process reads of itself (/proc/self) and the last words written when
// memory has run out call the system directly.
//
// Each call is the system call of the same name, with its contract: it
// returns what that call returns and, on failure, leaves the reason in
// errno. Callers word their own messages from errno, as before.
//
// The process has one current Env (Env::Get), the system's own unless a
// test installed another. An Env may be used from many threads at once.
// Reading a log makes one call per buffer it fills, never one per line.
class Env {
 public:
  virtual ~Env() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode = 0) = 0;
  // REQUIRES: `pattern` ends in "XXXXXX", which is replaced by the name made.
  virtual int Mkstemp(std::string& pattern) = 0;
  virtual int Dup(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* to, std::size_t n) = 0;
  virtual ssize_t Pread(int fd, void* to, std::size_t n, off_t offset) = 0;
  virtual ssize_t Write(int fd, const void* from, std::size_t n) = 0;
  virtual off_t Lseek(int fd, off_t offset, int whence) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Flock(int fd, int operation) = 0;
  virtual int Fstat(int fd, struct stat* info) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;

  virtual int Stat(const std::string& path, struct stat* info) = 0;
  virtual int Lstat(const std::string& path, struct stat* info) = 0;
  virtual int Access(const std::string& path, int mode) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Link(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // Sets `resolved` to the absolute path with every link resolved; -1 when
  // it cannot be (as realpath's null).
  virtual int Realpath(const std::string& path, std::string& resolved) = 0;
  virtual ssize_t Readlink(const std::string& path, char* to, std::size_t n) = 0;
  // Sets `names` to the entries of the folder (".", ".." among them).
  virtual int ListFolder(const std::string& path, std::vector<std::string>& names) = 0;

  // The current Env; the system's own by default.
  static Env& Get();
  // The system's own Env, which lives as long as the process.
  static Env& System();
  // Makes `env` the current Env and returns the one it replaces. The caller
  // keeps `env` alive while it is current. Meant for tests, between runs:
  // a call under way goes on with the Env it began with.
  static Env& Install(Env& env);
};

// Makes an Env the current one for its lifetime, then puts back the one
// before. Does not take ownership of the Env.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env) : previous_(Env::Install(env)) {}
  ~ScopedEnv() { Env::Install(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env& previous_;
};

#endif  // TARNWELL_APP_FILES_ENV_H_
