#ifndef TARNWELL_TESTS_PROGRAMRUNNER_H_
#define TARNWELL_TESTS_PROGRAMRUNNER_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

// Runs the built program with arguments, standard input from a file or
// nothing, and collects its exit status and output.
struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A started run of the program, to be waited for with Finish.
struct StartedProgram {
  pid_t pid = -1;
  std::string outPath, errPath;
};

// Starts the program without waiting for it. Its output goes to files named
// after `tag` in `folder`. A `fileSizeLimit` above 0 is set as its
// RLIMIT_FSIZE, as a full disk or a quota would stop its writes; an
// `addressSpaceLimit` above 0 as its RLIMIT_AS, as `ulimit -v` sets it.
inline StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& folder, const std::string& tag = "run",
                                   const std::string& stdinPath = "/dev/null", long fileSizeLimit = 0,
                                   long addressSpaceLimit = 0) {
  StartedProgram started;
  started.outPath = folder + "/." + tag + ".stdout";
  started.errPath = folder + "/." + tag + ".stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  started.pid = fork();
  if (started.pid == 0) {
    const int in = open(stdinPath.c_str(), O_RDONLY);
    const int out = open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (fileSizeLimit > 0) {
      const struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (addressSpaceLimit > 0) {
      const struct rlimit limit = {static_cast<rlim_t>(addressSpaceLimit), static_cast<rlim_t>(addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  return started;
}

// Waits for a started run and collects its exit status and output.
inline ProgramResult Finish(const StartedProgram& started) {
  ProgramResult result;
  if (started.pid > 0) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = Slurp(started.outPath);
  result.err = Slurp(started.errPath);
  unlink(started.outPath.c_str());
  unlink(started.errPath.c_str());
  return result;
}

inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& folder, const std::string& stdinPath = "/dev/null") {
  return Finish(StartProgram(program, args, folder, "run", stdinPath));
}

#endif  // TARNWELL_TESTS_PROGRAMRUNNER_H_
