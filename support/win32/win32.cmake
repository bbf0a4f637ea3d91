# The Windows build (configured through support/win32/toolchain.cmake, e.g. `cmake --preset
# windows`): VS88.EXE, VS286.EXE, VS386.EXE and VSCHECK.EXE, Win32 console programs for x86-64,
# statically linked; the table test of the platform's error codes (run under Wine by the
# POSIX build's suite); and the release, VSTAT10W.ZIP.
set(VS_WIN32_DIR ${CMAKE_CURRENT_SOURCE_DIR}/support/win32)
# -O2, as the POSIX build: at -O3 GCC 12 warns of an overlap inside libstdc++'s string
# concatenation that cannot happen (its bug 105329), which -Werror would make fatal.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
# No DLL beside the programs: the C and C++ runtimes and winpthreads go inside.
add_link_options(-static -static-libgcc -static-libstdc++)
# CommandLineToArgvW and GetUserNameW; both DLLs come with every Windows.
set(VS_WIN32_LIBRARIES shell32 advapi32)

set(VS_LEVELS VS88 VS286 VS386)
set(VS_MARCH_VS88 -march=x86-64)
set(VS_MARCH_VS286 -march=x86-64-v2)
set(VS_MARCH_VS386 -march=x86-64-v3)
foreach(level IN LISTS VS_LEVELS)
  add_library(vscore_${level} STATIC ${VS_SOURCES} ${VS_PLATFORM_SOURCES})
  target_include_directories(vscore_${level} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(vscore_${level} PUBLIC ${VS_MARCH_${level}})
  target_link_libraries(vscore_${level} PUBLIC ${VS_WIN32_LIBRARIES})
  add_executable(${level} app/main.cpp)
  target_link_libraries(${level} PRIVATE vscore_${level})
  set_target_properties(${level} PROPERTIES SUFFIX .EXE)
endforeach()
# VS286.EXE and VS386.EXE start at a check, built for the baseline, that the processor runs
# their level (level_guard_win32.cpp); below it they give the fatal report naming the program
# that does.
set(VS_LEVEL_NUMBER_VS286 2)
set(VS_LEVEL_NUMBER_VS386 3)
foreach(level VS286 VS386)
  add_library(vs_level_guard_${level} OBJECT ${VS_WIN32_DIR}/level_guard_win32.cpp)
  target_include_directories(vs_level_guard_${level} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(vs_level_guard_${level} PRIVATE ${VS_MARCH_VS88})
  target_compile_definitions(vs_level_guard_${level} PRIVATE VS_PROGRAM="${level}"
                             VS_PROGRAM_LEVEL=${VS_LEVEL_NUMBER_${level}})
  target_link_libraries(${level} PRIVATE vs_level_guard_${level})
  target_link_options(${level} PRIVATE -Wl,-e,VsLevelGuardEntry)
endforeach()
add_executable(VSCHECK app/vscheck_main.cpp)
target_link_libraries(VSCHECK PRIVATE vscore_VS88)
set_target_properties(VSCHECK PROPERTIES SUFFIX .EXE)

# The platform's own test, a gtest program for Windows built from Debian's googletest sources
# (package googletest); the POSIX build's suite runs it under Wine.
set(VS_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest's sources, built here for Windows")
if(VS_TESTS AND EXISTS ${VS_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${VS_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  add_executable(vs_win32_tests ${VS_WIN32_DIR}/platform_win32_test.cpp)
  target_link_libraries(vs_win32_tests PRIVATE vscore_VS88 gtest gtest_main)
  set_target_properties(vs_win32_tests PROPERTIES SUFFIX .EXE)
endif()

# The Windows release, VSTAT10W.ZIP at the top of the build directory: the programs, the
# sample formats, the host wrappers, the manual and the file description (both CR LF text),
# flat, under their 8.3 names.
set(VS_WIN32_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(VS_WIN32_RELEASE_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/VSFORMAT.001 ${CMAKE_CURRENT_SOURCE_DIR}/examples/VSFORMAT.002
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/VSFORMAT.003
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/hosts/VSSYNC.CMD
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/hosts/VSMYSTIC.CMD
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/hosts/VSWORK.CMD
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/windows/VSTAT.TXT ${CMAKE_CURRENT_SOURCE_DIR}/docs/windows/FILE_ID.DIZ)
set(VS_WIN32_PROGRAMS VS88.EXE VS286.EXE VS386.EXE VSCHECK.EXE)
set(VS_WIN32_RELEASE_NAMES ${VS_WIN32_PROGRAMS} FILE_ID.DIZ VSTAT.TXT VSFORMAT.001 VSFORMAT.002
  VSFORMAT.003 VSSYNC.CMD VSMYSTIC.CMD VSWORK.CMD)
find_program(VS_ZIP zip)
if(VS_ZIP)
  set(VS_WIN32_ZIP_COMMAND ${VS_ZIP} -q -X ${CMAKE_BINARY_DIR}/VSTAT10W.ZIP)
else()
  set(VS_WIN32_ZIP_COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/VSTAT10W.ZIP --format=zip)
endif()
find_program(VS_MINGW_STRIP x86_64-w64-mingw32-strip)
set(VS_WIN32_STRIP_COMMAND "")
if(VS_MINGW_STRIP)
  set(VS_WIN32_STRIP_COMMAND COMMAND ${CMAKE_COMMAND} -E chdir ${VS_WIN32_RELEASE_DIR}
      ${VS_MINGW_STRIP} ${VS_WIN32_PROGRAMS})
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/VSTAT10W.ZIP
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VS_WIN32_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VS_WIN32_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:VS88> $<TARGET_FILE:VS286> $<TARGET_FILE:VS386>
          $<TARGET_FILE:VSCHECK> ${VS_WIN32_RELEASE_FILES} ${VS_WIN32_RELEASE_DIR}
  ${VS_WIN32_STRIP_COMMAND}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/VSTAT10W.ZIP
  COMMAND ${CMAKE_COMMAND} -E chdir ${VS_WIN32_RELEASE_DIR} ${VS_WIN32_ZIP_COMMAND}
          ${VS_WIN32_RELEASE_NAMES}
  DEPENDS VS88 VS286 VS386 VSCHECK ${VS_WIN32_RELEASE_FILES}
  COMMENT "Writing VSTAT10W.ZIP")
add_custom_target(vs_win32_release ALL DEPENDS ${CMAKE_BINARY_DIR}/VSTAT10W.ZIP)
