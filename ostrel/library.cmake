# Ostrel's code but its entry points (Ostrel.cpp, Ostrel_linux.cpp), as one
# static library in the platform's form: the pure logic, with the Windows
# glue in a Windows tree and the Linux glue elsewhere. The PE reader in it
# is bytes (the checked byte layer), peview (the loader's view) and verfile
# (the version functions' reading of the file). ostrel_probe adds what only
# the tests and harnesses ask of the reader (tests/peprobe).
#
# Included by ostrel/CMakeLists.txt and by the fuzz tree's ostrel/fuzz, which
# instruments it with FUZZ_FLAGS.
set(_ostrel_dir ${CMAKE_CURRENT_LIST_DIR})
set(_ostrel_sources bytes.cpp peview.cpp verfile.cpp verpath.cpp COstrel.cpp report.cpp stdafx.cpp utf8.cpp)
if(WIN32)
  list(APPEND _ostrel_sources COstrel_win.cpp stdafx_win.cpp)
else()
  list(APPEND _ostrel_sources stdafx_linux.cpp)
endif()
list(TRANSFORM _ostrel_sources PREPEND ${_ostrel_dir}/)
add_library(ostrel_library STATIC ${_ostrel_sources})
target_include_directories(ostrel_library INTERFACE ${_ostrel_dir})
add_library(ostrel_probe STATIC ${_ostrel_dir}/tests/peprobe.cpp)
target_link_libraries(ostrel_probe PUBLIC ostrel_library)
if(WIN32)
  target_compile_definitions(ostrel_library PRIVATE UNICODE _UNICODE)
endif()
if(ENABLE_FUZZING)
  foreach(library ostrel_library ostrel_probe)
    target_compile_options(${library} PRIVATE ${FUZZ_FLAGS})
  endforeach()
endif()
