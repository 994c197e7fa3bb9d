#ifndef TARNWELL_APP_CLI_HELP_H_
#define TARNWELL_APP_CLI_HELP_H_

#include <string>

// The text of `tarnwell --help`. Its option list comes from docs/options.txt,
// which makes the OPTIONS section of tarnwell(1) too, so the two agree.
std::string HelpText();

#endif  // TARNWELL_APP_CLI_HELP_H_
