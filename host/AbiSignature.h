#ifndef TARNWELL_HOST_ABISIGNATURE_H_
#define TARNWELL_HOST_ABISIGNATURE_H_

// Names the C++ library in use (_GLIBCXX_USE_CXX11_ABI, _LIBCPP_VERSION).
#include <cstddef>

// The ABI signature: what a plug-in module and the host must agree on
// beyond the interface's number for the classes they share to have the same
// layout and the same inline code. Each module carries the signature of its
// own build (PluginDesc::RegisterPlugin takes it by default), and the host
// refuses a module whose signature differs from its own, naming each
// difference, instead of running code that reads its objects otherwise.
//
// The signature is a list of words KEY=VALUE, one space apart:
//   interface     the plug-in interface's number (TARNWELL_PLUGIN_INTERFACE)
//   pointer-bytes the width of a pointer (and of long)
//   c++-library   the standard library and its ABI: libstdc++'s C++11 ABI
//                 (std::string, std::list), its old one, or libc++
//   text-blocks   where String's blocks come from: the host's arena, or
//                 the allocator in the builds whose checkers must see every
//                 block (AddressSanitizer, the leak checks:
//                 TARNWELL_CHECKS_LEAKS): a checked module in a host
//                 built otherwise would have its checker blind to the
//                 blocks it is handed, or an unchecked one run in a host
//                 whose checks must see all of them
// The sanitizers change no class's layout; AddressSanitizer enters through
// text-blocks.

// The plug-in interface's number, also PluginDesc::kInterfaceVersion; it
// changes with every change to a class of this folder that a plug-in
// module compiled before would misread.
#define TARNWELL_PLUGIN_INTERFACE 100

#define TARNWELL_ABI_TEXT_(x) #x
#define TARNWELL_ABI_TEXT(x) TARNWELL_ABI_TEXT_(x)

#if defined(_LIBCPP_VERSION)
#define TARNWELL_ABI_CXX_LIBRARY "libc++"
#elif defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
#define TARNWELL_ABI_CXX_LIBRARY "libstdc++-cxx11"
#else
#define TARNWELL_ABI_CXX_LIBRARY "libstdc++-old"
#endif

// GCC names AddressSanitizer with a macro, Clang (the fuzzing builds) as a
// feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWELL_ABI_SEES_EVERY_BLOCK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TARNWELL_CHECKS_LEAKS)
#undef TARNWELL_ABI_SEES_EVERY_BLOCK
#define TARNWELL_ABI_SEES_EVERY_BLOCK 1
#endif
#if defined(TARNWELL_ABI_SEES_EVERY_BLOCK)
#define TARNWELL_ABI_TEXT_BLOCKS "allocator"
#else
#define TARNWELL_ABI_TEXT_BLOCKS "arena"
#endif

// A signature from its parts, each a string literal.
#define TARNWELL_ABI_SIGNATURE_OF(interface, pointerBytes, cxxLibrary, textBlocks) \
  "interface=" interface " pointer-bytes=" pointerBytes " c++-library=" cxxLibrary " text-blocks=" textBlocks

// The signature of the build that compiles it.
#define TARNWELL_ABI_SIGNATURE                                                                                   \
  TARNWELL_ABI_SIGNATURE_OF(TARNWELL_ABI_TEXT(TARNWELL_PLUGIN_INTERFACE), TARNWELL_ABI_TEXT(__SIZEOF_POINTER__), \
                            TARNWELL_ABI_CXX_LIBRARY, TARNWELL_ABI_TEXT_BLOCKS)

#endif  // TARNWELL_HOST_ABISIGNATURE_H_
