# The Windows build: Win32 console programs for x86-64 from Debian's mingw-w64 cross compiler
# (g++-mingw-w64-x86-64-posix), statically linked so that no DLL need stand beside them. Used
# by the "windows" preset of CMakePresets.json.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(VS_WIN32 ON CACHE BOOL "Build the Windows programs (VS88.EXE, VS286.EXE, VS386.EXE, VSCHECK.EXE)")
