# Windows programs, their resources and their staging into dist/.
#
#   add_windows_program(<target> [GUI] [UNICODE] [OUTPUT_NAME <name>] SOURCES <src>...)
#   windows_resources(<target> [VERSION <a.b.c.d>] ... )         see below
#   ship_program(<target>)                                       in its arch's tree
#
# Nothing here runs in the native tree: the callers guard with if(WIN32).

set(_WINDOWS_PROGRAM_DIR ${CMAKE_CURRENT_LIST_DIR})

# The company entries every version block carries.
set(BREVANT_COMPANY_NAME "Brevant")
# The legal notice says what LICENSE says (tests/check_resources.py reads both).
set(BREVANT_LEGAL_COPYRIGHT "Copyright (C) 2026 Brevant. MIT License.")
set(BREVANT_PRODUCT_URL "https://brevant.example/utilities")
set(BREVANT_PRODUCT_EMAIL "utilities@brevant.example")

function(add_windows_program target)
  cmake_parse_arguments(P "GUI;UNICODE" "OUTPUT_NAME" "SOURCES" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  if(P_GUI)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  if(P_UNICODE)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE)
    if(MINGW)
      target_link_options(${target} PRIVATE -municode)   # wmain / wWinMain
    endif()
  endif()
  if(P_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  endif()
endfunction()

# link_stack_guard(<target> <source>): the program's own stack protector
# guard and its seeding (its folder's stackguard.c), in place of GCC's libssp,
# as a library of its own: the link takes it only when a guarded function
# refers to the guard, so that what it carries shows the protector is there
# (tests/check_image.py). GCC only: MSVC's /GS has a guard of its own.
function(link_stack_guard target source)
  if(MINGW)
    add_library(${target}_stackguard STATIC ${source})
    target_link_libraries(${target} PRIVATE ${target}_stackguard)
  endif()
endfunction()

# Text for a quoted string of a resource script: quotes are doubled, backslashes escaped.
function(_rc_quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(_json_quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The text of the fragment <name> of this folder; an edit of it configures again.
function(_read_fragment out name)
  set(path ${_WINDOWS_PROGRAM_DIR}/${name})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# windows_resources(<target>
#     [VERSION <a.b.c.d>]           fixed file and product version; without it the
#                                   program carries no version block
#     [CODEPAGE 1200|1252]          code page of the one string table (0x0409 with it)
#     [FILE_FLAGS <n>]              VS_FF_* bits, e.g. 0x20 for a special build
#     [FILE_TYPE <n>]               VFT_*, 1 (an application) unless told
#     [ORIGINAL_FILENAME <s>] [FILE_DESCRIPTION <s>] [PRODUCT_NAME <s>]
#     [FILE_VERSION_TEXT <s>] [PRODUCT_VERSION_TEXT <s>]   both default to VERSION
#     [SPECIAL_BUILD <s>] [SVN_REVISION <s>]
#     [COMMON_CONTROLS]             the manifest asks for Common Controls 6.0
#     [SUPPORTED_OS]                the manifest names Windows 7, 8, 8.1 and 10 (and so 11)
#                                   as systems the program was made for
#     [DPI_AWARE]                   the manifest declares system DPI awareness: the
#                                   program draws at the display's scale itself
#     [LONG_PATH_AWARE]             the manifest declares that the program takes
#                                   paths past MAX_PATH (where the system allows them)
#     [RC <file>...]                the program's own scripts (dialogs, icons)
#     [DEPENDS <file>...])          files those scripts include (headers, icons)
#
# Generates, in the current binary folder, <target>.manifest from
# program.manifest.in, <target>.rc from program.rc.in (with the block of
# version.rc.in), and <target>.resources.json from resources.json.in: what the
# block must read back as. The test <target>.resources checks the built image
# against it with an independent PE reader. configure_file leaves an unchanged
# file untouched, so a re-configure rebuilds nothing.
function(windows_resources target)
  cmake_parse_arguments(R "COMMON_CONTROLS;SUPPORTED_OS;DPI_AWARE;LONG_PATH_AWARE"
    "VERSION;CODEPAGE;FILE_FLAGS;FILE_TYPE;ORIGINAL_FILENAME;FILE_DESCRIPTION;PRODUCT_NAME;FILE_VERSION_TEXT;PRODUCT_VERSION_TEXT;SPECIAL_BUILD;SVN_REVISION"
    "RC;DEPENDS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  set(rc_file ${out_dir}/${target}.rc)
  set(manifest_file ${out_dir}/${target}.manifest)
  set(json_file ${out_dir}/${target}.resources.json)

  set(MANIFEST_DEPENDENCY "")
  if(R_COMMON_CONTROLS)
    _read_fragment(MANIFEST_DEPENDENCY common-controls.manifest.in)
  endif()
  set(MANIFEST_COMPATIBILITY "")
  if(R_SUPPORTED_OS)
    _read_fragment(MANIFEST_COMPATIBILITY supported-os.manifest.in)
  endif()
  # Both settings share one <windowsSettings> element.
  set(SETTINGS "")
  if(R_DPI_AWARE)
    _read_fragment(setting dpi-aware.manifest.in)
    string(APPEND SETTINGS "${setting}")
  endif()
  if(R_LONG_PATH_AWARE)
    _read_fragment(setting long-path-aware.manifest.in)
    string(APPEND SETTINGS "${setting}")
  endif()
  set(MANIFEST_SETTINGS "")
  if(NOT SETTINGS STREQUAL "")
    _read_fragment(settings_block windows-settings.manifest.in)
    string(CONFIGURE "${settings_block}" MANIFEST_SETTINGS @ONLY)
  endif()
  configure_file(${_WINDOWS_PROGRAM_DIR}/program.manifest.in ${manifest_file} @ONLY)
  foreach(option COMMON_CONTROLS SUPPORTED_OS DPI_AWARE LONG_PATH_AWARE)
    if(R_${option})
      set(JSON_${option} true)
    else()
      set(JSON_${option} false)
    endif()
  endforeach()

  # Each part after the manifest follows a blank line: "\n\n" joins it to the
  # line before, and the template's last line break ends the script.
  set(RC_VERSION_INFO "")
  set(JSON_VERSION "null")
  if(R_VERSION)
    if(NOT R_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
      message(FATAL_ERROR "windows_resources(${target}): VERSION must have four parts, not '${R_VERSION}'")
    endif()
    if(NOT R_CODEPAGE)
      set(R_CODEPAGE 1200)
    endif()
    if(NOT R_FILE_FLAGS)
      set(R_FILE_FLAGS 0)
    endif()
    if(NOT R_FILE_TYPE)
      set(R_FILE_TYPE 1)
    endif()
    math(EXPR R_FILE_FLAGS "${R_FILE_FLAGS}")   # decimal, for the JSON
    math(EXPR R_FILE_TYPE "${R_FILE_TYPE}")
    if(NOT DEFINED R_FILE_VERSION_TEXT)
      set(R_FILE_VERSION_TEXT ${R_VERSION})
    endif()
    if(NOT DEFINED R_PRODUCT_VERSION_TEXT)
      set(R_PRODUCT_VERSION_TEXT ${R_VERSION})
    endif()
    math(EXPR R_CODEPAGE "${R_CODEPAGE}")
    if(R_CODEPAGE LESS 0 OR R_CODEPAGE GREATER 65535)
      message(FATAL_ERROR "windows_resources(${target}): CODEPAGE ${R_CODEPAGE} is not a 16-bit number")
    endif()
    # Four hex digits: 0x1xxxx less its "0x1".
    math(EXPR cp_hex "${R_CODEPAGE} + 0x10000" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${cp_hex}" 3 4 cp_hex)
    string(TOUPPER "0409${cp_hex}" table_name)
    string(REPLACE "." "," version_commas ${R_VERSION})

    # Key order as the block stores it.
    set(keys OriginalFilename FileDescription ProductName FileVersion ProductVersion
             SpecialBuild "SVN Revision" CompanyName LegalCopyright "Product URL" "Product Email")
    set(values "${R_ORIGINAL_FILENAME}" "${R_FILE_DESCRIPTION}" "${R_PRODUCT_NAME}"
               "${R_FILE_VERSION_TEXT}" "${R_PRODUCT_VERSION_TEXT}" "${R_SPECIAL_BUILD}"
               "${R_SVN_REVISION}" "${BREVANT_COMPANY_NAME}" "${BREVANT_LEGAL_COPYRIGHT}"
               "${BREVANT_PRODUCT_URL}" "${BREVANT_PRODUCT_EMAIL}")
    set(RC_STRINGS "")
    set(json_strings "")
    foreach(i RANGE 10)
      list(GET keys ${i} key)
      list(GET values ${i} value)
      _rc_quote(rc_key "${key}")
      _rc_quote(rc_value "${value}")
      _json_quote(json_key "${key}")
      _json_quote(json_value "${value}")
      if(i GREATER 0)
        string(APPEND RC_STRINGS "\n")
        string(APPEND json_strings ", ")
      endif()
      string(APPEND RC_STRINGS "            VALUE ${rc_key}, ${rc_value}")
      string(APPEND json_strings "[${json_key}, ${json_value}]")
    endforeach()

    _read_fragment(version_block version.rc.in)
    string(CONFIGURE "${version_block}" version_block @ONLY)
    string(REGEX REPLACE "\n$" "" version_block "${version_block}")
    set(RC_VERSION_INFO "\n\n${version_block}")
    set(JSON_VERSION "{\"fixed\": \"${R_VERSION}\", \"file_flags\": ${R_FILE_FLAGS}, \"file_type\": ${R_FILE_TYPE}, \"table\": \"${table_name}\", \"translation\": [1033, ${R_CODEPAGE}], \"strings\": [${json_strings}]}")
  endif()
  set(RC_OWN_SCRIPTS "")
  foreach(own_rc ${R_RC})
    get_filename_component(own_rc ${own_rc} ABSOLUTE)
    string(APPEND RC_OWN_SCRIPTS "\n\n#include \"${own_rc}\"")
  endforeach()
  configure_file(${_WINDOWS_PROGRAM_DIR}/program.rc.in ${rc_file} @ONLY)
  configure_file(${_WINDOWS_PROGRAM_DIR}/resources.json.in ${json_file} @ONLY)

  target_sources(${target} PRIVATE ${rc_file})
  # windres writes no dependency file: rebuild on the manifest, the program's
  # own scripts and whatever those include (DEPENDS).
  set(rc_depends ${manifest_file})
  foreach(dep ${R_RC} ${R_DEPENDS})
    get_filename_component(dep ${dep} ABSOLUTE)
    list(APPEND rc_depends ${dep})
  endforeach()
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${rc_depends}")
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)   # ours is in the .rc
  endif()

  add_test(NAME ${target}.resources
    COMMAND ${SYSTEM_PYTHON} ${TEST_TOOLS_DIR}/check_resources.py $<TARGET_FILE:${target}> ${json_file})
endfunction()

# The architecture this tree builds; each program ships from one tree only.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TREE_ARCH x64)
else()
  set(TREE_ARCH x86)
endif()

# ship_program(<target> [UNGUARDED_STACK]): links it stripped, stages it into
# dist/ (cmake --install) and checks that the image is of this tree's
# architecture, is stripped, imports only Windows' known DLLs, carries the
# hardening of ShippedImages.cmake, and is the very file that dist/ and the
# release ZIP hold. UNGUARDED_STACK: no function of it is one that the stack
# protector guards, so no canary code is linked in for the check to see.
# Called only from the tree of the program's architecture. The target
# "shipped" builds what the tree ships, and only that.
add_custom_target(shipped)
set(LINK_MAP_DIR ${CMAKE_BINARY_DIR}/link-maps)
file(MAKE_DIRECTORY ${LINK_MAP_DIR})
function(ship_program target)
  cmake_parse_arguments(S "UNGUARDED_STACK" "" "" ${ARGN})
  set(image_options)
  if(S_UNGUARDED_STACK)
    set(image_options --unguarded-stack)
  endif()
  if(MINGW)
    target_link_options(${target} PRIVATE -s)
  endif()
  # The linker's map names every library and object it took: the release's
  # third-party notices are made from it (release/notices.py).
  if(NOT MSVC)
    target_link_options(${target} PRIVATE "-Wl,-Map=${LINK_MAP_DIR}/$<TARGET_FILE_NAME:${target}>.map")
  endif()
  add_dependencies(shipped ${target})
  install(TARGETS ${target} RUNTIME DESTINATION .)
  add_test(NAME ${target}.image
    COMMAND ${SYSTEM_PYTHON} ${TEST_TOOLS_DIR}/check_image.py $<TARGET_FILE:${target}> ${TREE_ARCH} ${image_options})
  # What the tests run is what dist/ and the ZIP hold (build.sh stages both).
  add_test(NAME ${target}.shipped
    COMMAND ${SYSTEM_PYTHON} ${TEST_TOOLS_DIR}/check_shipped.py $<TARGET_FILE:${target}> ${PROJECT_SOURCE_DIR}/dist
            ${PROJECT_SOURCE_DIR}/dist/${RELEASE_ZIP})
endfunction()
