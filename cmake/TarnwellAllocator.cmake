# The program's memory allocator. mimalloc by default: the tally is a
# million small nodes and texts, and against glibc's allocator it keeps
# them without a header each and in pages of their own size, which makes
# the lookups of a large tally and its teardown cheaper (docs/performance.md,
# "The allocator"). "system" keeps the C
# library's.
#
# The library is linked into the program itself, ahead of the C library,
# so that its malloc and free are the process's: the plug-in module, loaded
# later, and the C++ runtime's operator new resolve to them as well.
# Sanitizer and fuzzing builds keep their own allocator.
set(TARNWELL_ALLOCATOR "mimalloc" CACHE STRING "The program's memory allocator: mimalloc or system")
set_property(CACHE TARNWELL_ALLOCATOR PROPERTY STRINGS mimalloc system)
if(NOT TARNWELL_ALLOCATOR MATCHES "^(mimalloc|system)$")
  message(FATAL_ERROR "TARNWELL_ALLOCATOR is mimalloc or system, not '${TARNWELL_ALLOCATOR}'")
endif()

set(TARNWELL_USES_MIMALLOC OFF)
if(TARNWELL_ALLOCATOR STREQUAL "mimalloc" AND NOT TARNWELL_SANITIZE AND NOT TARNWELL_FUZZ)
  find_library(TARNWELL_MIMALLOC_LIBRARY NAMES mimalloc)
  find_path(TARNWELL_MIMALLOC_INCLUDE mimalloc.h)
  if(NOT TARNWELL_MIMALLOC_LIBRARY OR NOT TARNWELL_MIMALLOC_INCLUDE)
    message(FATAL_ERROR "mimalloc was not found: install it (apt-get install libmimalloc-dev), "
      "or configure with -DTARNWELL_ALLOCATOR=system to keep the C library's allocator")
  endif()
  set(TARNWELL_USES_MIMALLOC ON)
endif()

# Links the allocator into an executable.
function(tarnwell_link_allocator target)
  if(TARNWELL_USES_MIMALLOC)
    # Linked even though nothing names it but malloc, which the C library
    # has too: that is the point.
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" "${TARNWELL_MIMALLOC_LIBRARY}"
      "-Wl,--pop-state")
    target_include_directories(${target} PRIVATE "${TARNWELL_MIMALLOC_INCLUDE}")
    target_compile_definitions(${target} PRIVATE TARNWELL_WITH_MIMALLOC=1)
  endif()
endfunction()
