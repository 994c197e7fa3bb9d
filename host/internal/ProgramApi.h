#ifndef TARNWELL_HOST_INTERNAL_PROGRAMAPI_H_
#define TARNWELL_HOST_INTERNAL_PROGRAMAPI_H_

// TARNWELL_PROGRAM_API marks the few parts of the host library that the
// host program needs beside the plug-in API: the registry that loads
// modules and the text arena's switches. They live in the library because
// modules register into it and every String's block comes from it, but
// they are declared only in host/, which is not installed, so no plug-in
// is built against them. tests/exported_symbols.sh holds the library's
// exports to these and the API.
#define TARNWELL_PROGRAM_API __attribute__((visibility("default")))

#endif  // TARNWELL_HOST_INTERNAL_PROGRAMAPI_H_
