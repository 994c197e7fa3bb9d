#ifndef TARNWELL_HOST_EXPORT_H_
#define TARNWELL_HOST_EXPORT_H_

// TARNWELL_API marks what the host library exports to plug-ins: the
// classes and functions of this folder. The library is built with hidden
// visibility, so that anything unmarked stays inside it and may change
// without a plug-in noticing. A class is marked whole, also one defined
// in its header, so that its objects, which pass between the host and the
// plug-ins, have one type in the process (one typeinfo, one vtable).
//
// The templates (the containers, PluginTemplate, the table stream) are not
// marked: each plug-in builds its own copy of them from these headers.
#define TARNWELL_API __attribute__((visibility("default")))

#endif  // TARNWELL_HOST_EXPORT_H_
