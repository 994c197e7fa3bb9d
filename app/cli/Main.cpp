// tarnwell: counts the failing requests of web-server access logs, keeps the
// counts across runs and writes them as an HTML report page.

#include <iostream>
#include <new>

#include "app/cli/Allocator.h"
#include "app/cli/CommandLine.h"
#include "app/common/UsageError.h"
#include "app/run/Follow.h"
#include "app/run/Run.h"
#include "host/HostError.h"

int main(int argc, char** argv) {
  PrepareAllocator();
  RunOptions options = ParseCommandLine(argc, argv);
  options.leaveInstancesAtExit = LeaveMemoryAtExit();
  try {
    if (options.followSeconds > 0) return FollowLogs(options, std::cout, std::cerr);
    return RunTarnwell(options, std::cout, std::cerr);
  } catch (const UsageError& e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
    return 2;
  } catch (const HostError& e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << "tarnwell: out of memory; nothing was written\n";
  } catch (const std::exception& e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
  } catch (...) {
    // A plug-in may throw what is no standard exception; after the state
    // is stored, a failure comes wrapped in a HostError that says so.
    std::cerr << "tarnwell: an unknown failure; nothing was written\n";
  }
  return 1;
}
