#ifndef TARNWELL_APP_RUN_RUN_H_
#define TARNWELL_APP_RUN_RUN_H_

#include <ostream>
#include <string>

#include "app/run/RunOptions.h"

class RunMemory;

// One run of the host program: load the plug-in, restore the state, read
// the inputs, dispatch each record to the instances, save the state and
// write the report page.
//
// Returns the exit status: 0, or 1 when an input was in another format
// than the one tried; it was left unread, the others were counted and
// saved, and `err` ends with why. Throws HostError for a failure that ends
// the run: nothing is then written, neither state nor page, unless the
// message says otherwise.
//
// `memory`, for a follow's runs (null for none), is what the run before
// kept for this one, and this one keeps for the next.
int RunTarnwell(const RunOptions& options, std::ostream& out, std::ostream& err, RunMemory* memory = nullptr);

// Where the program finds the plug-in module when no option names one: in
// the install location beside the executable, never the current folder.
std::string DefaultModulePath();

#endif  // TARNWELL_APP_RUN_RUN_H_
