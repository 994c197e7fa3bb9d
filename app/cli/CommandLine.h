#ifndef TARNWELL_APP_CLI_COMMANDLINE_H_
#define TARNWELL_APP_CLI_COMMANDLINE_H_

#include "app/run/RunOptions.h"

// The program's command line read into what the run is asked to do. Its
// options are those of docs/options.txt, whose table the build makes
// (OptionTable.inc); each has a handler of its own here.
//
// --help and --version print and end the process with status 0; a usage
// error ends it with status 2, after one line that says what is wrong and
// a pointer to --help.
RunOptions ParseCommandLine(int argc, char** argv);

#endif  // TARNWELL_APP_CLI_COMMANDLINE_H_
