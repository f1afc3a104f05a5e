# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix:
# the win32 thread variant has no std::mutex). Linked statically, so that the programs
# need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MOLVEX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MOLVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MOLVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MOLVEX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOLVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Header-only libraries of the host, seen through a folder of their own so that
# the host's /usr/include never reaches the cross compiler.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw)

# Test programs run under Wine.
find_program(MOLVEX_WINE NAMES wine wine64)
if(MOLVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOLVEX_WINE})
endif()

# -O2 as the Linux build's RelWithDebInfo: at -O3 GCC 12 reports a false -Wrestrict
# inside std::string (GCC bug 105329). Symbols are stripped from the shipped programs.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s" CACHE STRING "")
