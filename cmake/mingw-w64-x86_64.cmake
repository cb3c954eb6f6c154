# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model:
# std::thread and std::mutex, which GoogleTest needs, are missing from the
# default win32-thread compilers).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
