#ifndef TARNWELL_HOST_SEESEVERYBLOCK_H_
#define TARNWELL_HOST_SEESEVERYBLOCK_H_

// TARNWELL_SEES_EVERY_BLOCK is defined in builds whose checker must see
// every block on its own (AddressSanitizer, the leak checks): memory that
// the program would carve or map for itself comes from the allocator there
// instead. GCC names AddressSanitizer with a macro, Clang (the fuzzing
// builds) as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWELL_SEES_EVERY_BLOCK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TARNWELL_CHECKS_LEAKS)
#define TARNWELL_SEES_EVERY_BLOCK 1
#endif

#endif  // TARNWELL_HOST_SEESEVERYBLOCK_H_
