# The DOS build: VS386.EXE for a 386 in real mode, from this machine's own g++ with -m16
# (Debian's g++-multilib for the 32-bit headers). Used by the "dos" preset of CMakePresets.json.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing can be linked before the project's own runtime exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(VS_DOS ON CACHE BOOL "Build the DOS program VS386.EXE instead of the POSIX programs")
