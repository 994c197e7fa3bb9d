#ifndef TARNWELL_HOST_INTERNAL_SEESEVERYBLOCK_H_
#define TARNWELL_HOST_INTERNAL_SEESEVERYBLOCK_H_

#include "host/AbiSignature.h"

// TARNWELL_SEES_EVERY_BLOCK is defined in builds whose checker must see
// every block on its own (AddressSanitizer, the leak checks): memory that
// the program would carve or map for itself comes from the allocator there
// instead. A plug-in module's build must agree with the host's on it, so
// the API's ABI signature decides it (host/AbiSignature.h).
#if defined(TARNWELL_ABI_SEES_EVERY_BLOCK)
#define TARNWELL_SEES_EVERY_BLOCK 1
#endif

#endif  // TARNWELL_HOST_INTERNAL_SEESEVERYBLOCK_H_
