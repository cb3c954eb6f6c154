# Test plumbing shared by every program folder.
#
#   add_unit_test(<name> <source>... [LIBRARIES <lib>...] [DEFINITIONS <def>...])
#                                       a GoogleTest binary; runs natively, or
#                                       under Wine in a cross-built tree (none
#                                       without GoogleTest)
#   add_e2e_test(<name> <script> [GUI] [NATIVE] [ENV <VAR=value>...])
#                                       a pytest file that runs shipped programs
#                                       under Wine (cross-built trees only); GUI
#                                       runs it inside a virtual X display;
#                                       NATIVE runs it in a native tree instead
#   add_host_test(<name> <script>)      a pytest file of the host tree (no Wine)
#   add_fuzz_test(<name> SOURCES <src>... [LIBRARIES <lib>...] SEEDS <dir> [DICT <file>])
#                                       a libFuzzer harness (fuzz tree only, see
#                                       ENABLE_FUZZING), run for FUZZ_SECONDS
#
# Every test writes a JUnit report to ${TEST_REPORT_DIR}/<name>.xml, from which
# tests/summarize.py counts the cases of the whole run.

set(TEST_REPORT_DIR ${CMAKE_BINARY_DIR}/reports)
set(TEST_TOOLS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(WINE_RUN ${TEST_TOOLS_DIR}/wine-run)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Private Wine prefix of this build tree")
find_program(SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT SYSTEM_PYTHON)
  # Elsewhere the interpreter that CMake's search finds and can run: on
  # Windows a bare "python" on PATH may be the store's installer stub.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(SYSTEM_PYTHON ${Python3_EXECUTABLE} CACHE FILEPATH "Python for the build's scripts and checks" FORCE)
endif()

# GoogleTest from Debian's source package (no network); elsewhere an installed
# one. The fuzz tree has no unit tests.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(ENABLE_FUZZING)
elseif(EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  # Its own old cmake_minimum_required would turn CMP0091 off, and its Debug
  # objects would take /MT where ours take /MTd.
  set(CMAKE_POLICY_DEFAULT_CMP0091 NEW)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest QUIET)   # without it the programs still build, untested
endif()

# Under Wine every test needs the prefix made and its server running first, and
# the server ended when the run ends.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME wine.setup COMMAND ${WINE_RUN} --setup)
  add_test(NAME wine.stop COMMAND ${WINE_RUN} --stop)
  set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}")
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}")
endif()

function(_wine_test_properties name)
  if(CMAKE_CROSSCOMPILING)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}")
  endif()
  set_property(TEST ${name} PROPERTY TIMEOUT 600)
endfunction()

function(add_unit_test name)
  if(NOT TARGET GTest::gtest_main)
    return()
  endif()
  cmake_parse_arguments(U "" "" "LIBRARIES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${U_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${U_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ${U_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${TEST_TOOLS_DIR})   # capture.h
  # The emulator (tests/wine-run) is put in front of the binary when cross-built;
  # Wine maps the Linux root to drive Z:.
  set(report ${TEST_REPORT_DIR}/${name}.xml)
  if(CMAKE_CROSSCOMPILING)
    set(report Z:${report})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${report})
  _wine_test_properties(${name})
endfunction()

function(add_e2e_test name script)
  cmake_parse_arguments(E "NATIVE" "" "" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING AND NOT E_NATIVE)
    return()
  endif()
  _add_pytest(${name} ${script} ${E_UNPARSED_ARGUMENTS})
  _wine_test_properties(${name})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "WINE_RUN=${WINE_RUN}")
endfunction()

# A pytest file of the host tree (no Wine): the build and test scripts' own tests.
function(add_host_test name script)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  _add_pytest(${name} ${script} ${ARGN})
  set_property(TEST ${name} PROPERTY TIMEOUT 600)
endfunction()

function(_add_pytest name script)
  cmake_parse_arguments(E "GUI" "" "ENV" ${ARGN})
  set(display)
  if(E_GUI)
    # CI has no display of its own; each such test gets a fresh one.
    set(display xvfb-run -a -s "-screen 0 1024x768x24")
  endif()
  add_test(NAME ${name}
    COMMAND ${display} ${SYSTEM_PYTHON} -m pytest -q -p no:cacheprovider
            # A temporary folder of its own: pytest's shared default keeps only
            # the newest few runs and deletes those of suites running beside it.
            # This one stays until the test runs again.
            --basetemp=${CMAKE_BINARY_DIR}/pytest-${name}
            --junitxml=${TEST_REPORT_DIR}/${name}.xml ${script})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "PYTHONPATH=${TEST_TOOLS_DIR}" "PYTHONDONTWRITEBYTECODE=1" ${E_ENV})
endfunction()

# A libFuzzer harness, built with the address and undefined-behaviour
# sanitizers, any finding fatal. Its test fuzzes for FUZZ_SECONDS from the
# seeds (read only) and the tree's own corpus (build/fuzz/corpus/<name>, which
# grows from run to run), and fails on any crash, sanitizer report, failed
# check, per-input timeout or leak; the input that did it is written to
# build/fuzz/artifacts/<name>/. FUZZ_SECONDS in the environment of a test run
# overrides this tree's (see tests/fuzz-run, which also ends a hung run).
set(FUZZ_SECONDS 60 CACHE STRING "How long the test of each fuzz harness fuzzes")
set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
function(add_fuzz_test name)
  if(NOT ENABLE_FUZZING)
    return()
  endif()
  cmake_parse_arguments(F "" "SEEDS;DICT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT F_SOURCES OR NOT F_SEEDS)
    message(FATAL_ERROR "add_fuzz_test(${name}): SOURCES and SEEDS are required")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBRARIES})
  target_compile_options(${name} PRIVATE ${FUZZ_FLAGS})
  target_link_options(${name} PRIVATE ${FUZZ_FLAGS})
  target_include_directories(${name} PRIVATE ${TEST_TOOLS_DIR})   # fuzz_check.h
  get_filename_component(seeds ${F_SEEDS} ABSOLUTE)
  set(options -max_total_time=${FUZZ_SECONDS} -timeout=10 -print_final_stats=1)
  if(F_DICT)
    get_filename_component(dict ${F_DICT} ABSOLUTE)
    list(APPEND options -dict=${dict})
  endif()
  add_test(NAME ${name}
    COMMAND ${TEST_TOOLS_DIR}/fuzz-run $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/corpus/${name}
            ${CMAKE_BINARY_DIR}/artifacts/${name} ${seeds} ${options})
endfunction()
