# The DOS build (configured through support/dos/toolchain.cmake, e.g. `cmake --preset dos`):
# VS386.EXE, a small-model MZ program for a 386 in real mode, from the program's own sources,
# with this folder's start-up code, runtime, platform, linker script and MZ header writer;
# and the helpers the DOSBox tests use (tests/dos/). VS88 and VS286 have no DOS build: GCC has
# no 8086 or 286 target.
enable_language(ASM)

# g++ -m16 compiles against the 32-bit headers of libstdc++, which g++-multilib brings.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-m16 -march=i386")
check_cxx_source_compiles("#include <string>\nint main() { return 0; }" VS_DOS_COMPILER_WORKS)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT VS_DOS_COMPILER_WORKS)
  message(FATAL_ERROR "g++ -m16 cannot compile C++ here: install Debian's g++-multilib")
endif()

set(VS_DOS_STACK 8192 CACHE STRING "Bytes of stack in VS386.EXE's data segment")
set(VS_DOS_MIN_HEAP 36864 CACHE STRING
    "Least heap VS386.EXE must keep in its data segment (its peak, a margin, the report's reserve)")
# The build fails when VS386.EXE or VSCHECK.EXE keeps fewer free bytes in a segment than
# these: room for the next small change, and a warning before a change no longer links.
set(VS_DOS_MIN_FREE_CODE 512 CACHE STRING "Least free bytes of code segment a DOS program keeps")
set(VS_DOS_MIN_FREE_DATA 1024 CACHE STRING
    "Least free bytes of data segment (beyond the least heap) a DOS program keeps")
option(VS_DOS_STATS "VS386.EXE appends its heap and stack peaks and its count of DOS calls to VSSTATS.TXT at every exit" OFF)

set(VS_DOS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/support/dos)
set(VS_DOS_FLAGS -m16 -march=i386 -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-threadsafe-statics -ffunction-sections -fdata-sections
    # Without IPA-SRA each source keeps its own copy of std::string's move assignment, about
    # 2 KiB of VS386.EXE and 3 KiB of VSCHECK.EXE in all.
    -fno-ipa-sra
    # Arguments in registers: every call is shorter (about 5 KiB of VS386.EXE and of VSCHECK.EXE).
    # All code of the build, the runtime's libgcc names included, is compiled so; start.S calls
    # main and dos_call_on_fresh_stack accordingly.
    -mregparm=3
    # Debian's gcc makes position-independent code by default, which real mode cannot address;
    # a stack protector would read its canary through GS.
    -fno-pic -fno-stack-protector)
set(CMAKE_CXX_FLAGS_MINSIZEREL "")
set(CMAKE_ASM_FLAGS "-m16 -march=i386")
# The link is ld's own: the host's C library and its 32-bit libgcc cannot run in real mode.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

# The entry point and the portable sources (VS_SOURCES, from the top CMakeLists.txt); --gc-sections
# drops what VS386 does not use.
set(VS_DOS_SOURCES app/main.cpp ${VS_SOURCES})

add_library(vs_dos_runtime OBJECT ${VS_DOS_DIR}/start.S ${VS_DOS_DIR}/runtime.cpp
  ${VS_DOS_DIR}/heap.cpp ${VS_DOS_DIR}/wide_division.cpp)
target_include_directories(vs_dos_runtime PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(vs_dos_runtime PUBLIC $<$<COMPILE_LANGUAGE:CXX>:${VS_DOS_FLAGS}>)
# Or GCC turns the runtime's own loops into calls of memset and memcpy.
set_source_files_properties(${VS_DOS_DIR}/runtime.cpp ${VS_DOS_DIR}/heap.cpp
  ${VS_DOS_DIR}/wide_division.cpp PROPERTIES
  COMPILE_OPTIONS "-ffreestanding;-fno-tree-loop-distribute-patterns")

# The MZ header writer runs on the build machine: built with the same g++, without -m16.
set(VS_MAKE_EXE ${CMAKE_BINARY_DIR}/obj/make_exe)
add_custom_command(OUTPUT ${VS_MAKE_EXE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/obj
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -Wall -Wextra -I${CMAKE_CURRENT_SOURCE_DIR}
          ${VS_DOS_DIR}/exe_image.cpp ${VS_DOS_DIR}/make_exe_main.cpp -o ${VS_MAKE_EXE}
  DEPENDS ${VS_DOS_DIR}/exe_image.cpp ${VS_DOS_DIR}/exe_image.h ${VS_DOS_DIR}/make_exe_main.cpp
  COMMENT "Building the MZ header writer")

# The helpers of the DOSBox tests are written to tests/ of the build directory, so that its top
# holds only what a sysop copies (the programs and the release zip). Intermediate files (the
# ELF image, its load module, symbols and map) go to obj/.
set(VS_DOS_TEST_PROGRAMS SETCLK SCRDUMP PLATCHK VSSTACK)

# A DOS program NAME.EXE from the sources, with STACK bytes of stack and at least MIN_HEAP of
# heap: linked to NAME.elf by the small-model script, then the load module and the header;
# the build fails when a segment does not fit, or, for the programs that ship, keeps less free
# than the budget.
function(vs_dos_program name stack min_heap)
  set(out ${CMAKE_BINARY_DIR})
  set(budget ${VS_DOS_MIN_FREE_CODE} ${VS_DOS_MIN_FREE_DATA})
  if(name IN_LIST VS_DOS_TEST_PROGRAMS)
    set(out ${CMAKE_BINARY_DIR}/tests)
    set(budget "")
  endif()
  set(obj ${CMAKE_BINARY_DIR}/obj/${name})
  add_executable(${name}.elf ${ARGN})
  set_target_properties(${name}.elf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/obj)
  target_link_libraries(${name}.elf PRIVATE vs_dos_runtime)
  target_compile_options(${name}.elf PRIVATE ${VS_DOS_FLAGS})
  target_link_options(${name}.elf PRIVATE -m elf_i386 --gc-sections --orphan-handling=error
    --no-check-sections -z noexecstack --no-warn-rwx-segments
    --defsym=STACK_SIZE=${stack} --defsym=MIN_HEAP=${min_heap}
    -T ${VS_DOS_DIR}/small_model.ld -Map=${obj}.map)
  set_target_properties(${name}.elf PROPERTIES LINK_DEPENDS ${VS_DOS_DIR}/small_model.ld)
  add_custom_command(OUTPUT ${out}/${name}.EXE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND objcopy -O binary $<TARGET_FILE:${name}.elf> ${obj}.bin
    COMMAND nm -P $<TARGET_FILE:${name}.elf> > ${obj}.sym
    COMMAND ${VS_MAKE_EXE} ${obj}.sym ${obj}.bin ${out}/${name}.EXE ${budget}
    DEPENDS ${name}.elf ${VS_MAKE_EXE}
    COMMENT "Writing ${name}.EXE")
  add_custom_target(${name} ALL DEPENDS ${out}/${name}.EXE)
endfunction()

vs_dos_program(VS386 ${VS_DOS_STACK} ${VS_DOS_MIN_HEAP} ${VS_DOS_SOURCES} ${VS_PLATFORM_SOURCES})
if(VS_DOS_STATS)
  target_compile_definitions(VS386.elf PRIVATE VS_DOS_STATS)
endif()
# The format and installation checker, as on POSIX, but for the preview (the format's bytes as
# the PC console shows them): the code segment holds every check or the preview, not both.
option(VS_DOS_CHECK_WITH_PREVIEW "VSCHECK.EXE previews a format (else it only checks it)" OFF)
vs_dos_program(VSCHECK ${VS_DOS_STACK} ${VS_DOS_MIN_HEAP} app/vscheck_main.cpp ${VS_SOURCES}
  ${VS_PLATFORM_SOURCES})
if(NOT VS_DOS_CHECK_WITH_PREVIEW)
  target_compile_definitions(VSCHECK.elf PRIVATE VS_CHECK_WITHOUT_PREVIEW)
endif()

# For the DOSBox tests: the date and time setter, the screen reader, the platform's calls one
# by one, and the program with too small a stack for a run that reads DOOR.SYS (2 KiB: it
# needs more than 2).
vs_dos_program(SETCLK 1024 0 tests/dos/setclk.cpp)
vs_dos_program(SCRDUMP 1024 0 tests/dos/scrdump.cpp)
vs_dos_program(PLATCHK 2048 4096 tests/dos/platform_check.cpp ${VS_DOS_DIR}/platform_dos.cpp
  ${VS_DOS_DIR}/text_screen_dos.cpp)
vs_dos_program(VSSTACK 2048 ${VS_DOS_MIN_HEAP} ${VS_DOS_SOURCES} ${VS_PLATFORM_SOURCES})

# The DOS release, VSTAT10.ZIP at the top of the build directory: the programs a sysop copies,
# the sample formats, the manual and the file description, flat, under their 8.3 names.
# VSCHECK.EXE goes in when the build has it; the list is decided once every target is known.
set(VS_DOS_RELEASE_DIR ${CMAKE_BINARY_DIR}/obj/release)
set(VS_DOS_RELEASE_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/VSFORMAT.001 ${CMAKE_CURRENT_SOURCE_DIR}/examples/VSFORMAT.002
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/VSFORMAT.003 ${CMAKE_CURRENT_SOURCE_DIR}/docs/dos/VSTAT.TXT
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/dos/FILE_ID.DIZ ${CMAKE_CURRENT_SOURCE_DIR}/docs/dos/LICENSE.TXT)
set(VS_DOS_HAS_VSCHECK "$<TARGET_EXISTS:VSCHECK>")
set(VS_DOS_RELEASE_NAMES VS386.EXE "$<${VS_DOS_HAS_VSCHECK}:VSCHECK.EXE>" FILE_ID.DIZ VSTAT.TXT
  LICENSE.TXT VSFORMAT.001 VSFORMAT.002 VSFORMAT.003)
# Info-ZIP's zip, with -k, writes the archive as a DOS zip does (DOS attributes, no extra
# fields, sizes in the local headers), which every DOS unzipper reads; without it, CMake's own.
find_program(VS_ZIP zip)
if(VS_ZIP)
  set(VS_DOS_ZIP_COMMAND ${VS_ZIP} -q -k -X ${CMAKE_BINARY_DIR}/VSTAT10.ZIP)
else()
  message(STATUS "No zip here (Debian's zip): VSTAT10.ZIP is written by CMake's own")
  set(VS_DOS_ZIP_COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/VSTAT10.ZIP --format=zip)
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/VSTAT10.ZIP
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VS_DOS_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VS_DOS_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/VS386.EXE
          "$<${VS_DOS_HAS_VSCHECK}:${CMAKE_BINARY_DIR}/VSCHECK.EXE>" ${VS_DOS_RELEASE_FILES}
          ${VS_DOS_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/VSTAT10.ZIP
  COMMAND ${CMAKE_COMMAND} -E chdir ${VS_DOS_RELEASE_DIR} ${VS_DOS_ZIP_COMMAND}
          ${VS_DOS_RELEASE_NAMES}
  DEPENDS ${CMAKE_BINARY_DIR}/VS386.EXE
          "$<${VS_DOS_HAS_VSCHECK}:${CMAKE_BINARY_DIR}/VSCHECK.EXE>" ${VS_DOS_RELEASE_FILES}
  COMMENT "Writing VSTAT10.ZIP")
add_custom_target(vs_dos_release ALL DEPENDS ${CMAKE_BINARY_DIR}/VSTAT10.ZIP)
