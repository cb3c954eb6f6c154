# Shared by the two MinGW-w64 toolchain files; MINGW_TRIPLET is set by the caller.
set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP      ${MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The programs print through the platform runtime (msvcrt): "%s"/"%ws" take wide
# strings in wide output and "%3.1f" rounds halves away from zero. Defining
# __USE_MINGW_ANSI_STDIO=0 alone is undone by libstdc++'s headers, which set it
# to 1 unless <stdio.h> and <wchar.h> were seen first; force-including them
# keeps the runtime's own printf family.
set(MINGW_RUNTIME_STDIO_FLAGS "-D__USE_MINGW_ANSI_STDIO=0 -include stdio.h -include wchar.h")
set(CMAKE_C_FLAGS_INIT   "${MINGW_RUNTIME_STDIO_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${MINGW_RUNTIME_STDIO_FLAGS}")

# Static runtime: every .exe imports only Windows system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests of cross-built binaries run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine-run)
