# How the trees are compiled and linked. Nothing here changes what the program
# does; it decides how long a fresh build takes on a two-core CI machine, where
# `tools/setup test` builds everything twice (plain and sanitized) without a
# compiler cache.

# Line tables (-g1) are all a sanitizer report, a crashed test's backtrace or a
# profile needs; full DWARF (types, locals) makes a plain compile a tenth to a
# fifth slower, a sanitized one more, and every object and link bigger. A tree
# meant for the debugger keeps "full".
set(DORVANIK_DEBUG_INFO "" CACHE STRING
    "Debug information of RelWithDebInfo and Debug: full or lines (empty: lines in the sanitized tree, full otherwise)")
set_property(CACHE DORVANIK_DEBUG_INFO PROPERTY STRINGS "" full lines)
set(_dorvanik_debug_info "${DORVANIK_DEBUG_INFO}")
if(NOT _dorvanik_debug_info)
  if(DORVANIK_SANITIZE)
    set(_dorvanik_debug_info lines)
  else()
    set(_dorvanik_debug_info full)
  endif()
endif()
if(_dorvanik_debug_info STREQUAL "lines")
  # Comes after the build type's -g on the command line, so it wins.
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
elseif(NOT _dorvanik_debug_info STREQUAL "full")
  message(FATAL_ERROR "DORVANIK_DEBUG_INFO is full or lines, not '${DORVANIK_DEBUG_INFO}'")
endif()

# The sanitized tree stays at the build type's -O2: at -O1 the instrumented
# compile is slower, not faster (less is inlined, so more out-of-line code is
# instrumented and emitted).

# lld links a test program in about half of ld.bfd's CPU time; a hundred and
# more programs are linked per tree.
option(DORVANIK_LLD "Link with lld when the toolchain has it" ON)
if(DORVANIK_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld DORVANIK_HAVE_LLD)
  if(DORVANIK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Precompiled Qt headers. Every test includes <QtTest>, which is all of QtCore,
# and most include a good part of QtWidgets: parsing them anew costs each
# compile a second or more. A compiler cache cannot reuse a compile
# that loads a precompiled header unless told to be sloppy about it, so with
# ccache as the launcher the headers are parsed as written and the cache does
# the saving.
set(_dorvanik_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(_dorvanik_pch_default OFF)
endif()
option(DORVANIK_PCH "Precompile the Qt headers shared by the libraries, tests and benchmarks" ${_dorvanik_pch_default})
