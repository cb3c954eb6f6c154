# How the images of a cross-built tree are made: small, and the same bytes from
# the same sources wherever they lie and whenever they are built.
#
# - Small: optimised for size, each function and object in a section of its own
#   so that the linker drops what nothing uses; what ships is also linked
#   stripped (ship_program).
# - No path of the build machine: the compiler writes source and build paths
#   relative, wherever __FILE__ or debug information would hold them.
# - One time stamp: the linker stamps each image with SOURCE_DATE_EPOCH (Debian's
#   MinGW-w64 ld reads it from its environment) instead of the clock, and the PE
#   checksum follows from the bytes. build.sh passes the commit's time. The
#   value is part of the link command, so a new one relinks.
# - Hardened as far as MinGW-w64 can: relocatable at a random base (ASLR, with
#   high-entropy addresses in 64 bits), data not executable (DEP), Terminal
#   Server aware (as Visual C++ links by default), and a stack protector
#   linked in statically (its random canary comes from advapi32, a known
#   DLL). tests/check_image.py reads the flags back from every shipped image.

set(SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
  "Seconds since 1970 UTC that every image is stamped with (build.sh passes the commit's time)")
if(NOT MINGW)
  return()
endif()
if(NOT SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # Not told: a fixed moment, never the clock.
  set(SOURCE_DATE_EPOCH 1767225600 CACHE STRING "" FORCE)   # 2026-01-01 00:00 UTC
endif()

foreach(lang C CXX)
  string(REGEX REPLACE "-O[0-9s]" "-Os" CMAKE_${lang}_FLAGS_RELEASE "${CMAKE_${lang}_FLAGS_RELEASE}")
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
endforeach()

# The build tree lies inside the source tree: its map comes last, so that it wins.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections;-fdata-sections>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=;-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
add_link_options(-Wl,--gc-sections)

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>")
add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_link_options(-Wl,--high-entropy-va)
endif()
