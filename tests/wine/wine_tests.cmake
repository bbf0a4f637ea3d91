# The Windows programs under Wine, from the POSIX build's suite: VS88.EXE, VS286.EXE, VS386.EXE,
# VSCHECK.EXE and the platform's own test, built by their own configuration (cmake --preset
# windows's toolchain) in windows/ of this build directory, then run by Wine on real files:
# the platform's error-code table, the end-to-end cases of tests/e2e_*.cpp, share mode with
# several Wine processes on one program directory. One Wine server, started once for all of
# them (the wine fixture) with its prefix in wine/ here, never in the user's home.
option(VS_WINE_TESTS "Build the Windows programs with mingw-w64 and run them under Wine in the tests" ON)
find_program(VS_MINGW_CXX x86_64-w64-mingw32-g++-posix)
# wine64 itself: Debian's wine script would add a warning about wine32 to every run's errors.
find_program(VS_WINE64 wine64 PATHS /usr/lib/wine)
find_program(VS_WINESERVER wineserver)
if(NOT VS_WINE_TESTS OR VS_SANITIZE OR CMAKE_CROSSCOMPILING)
  return()
endif()
if(NOT VS_MINGW_CXX OR NOT VS_WINE64 OR NOT VS_WINESERVER)
  message(STATUS "No mingw-w64 or Wine here (g++-mingw-w64-x86-64-posix, wine): the Windows tests are left out")
  return()
endif()

include(ExternalProject)
ExternalProject_Add(vs_windows
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/support/win32/toolchain.cmake
             -DCMAKE_BUILD_TYPE=Release -DVS_WERROR=${VS_WERROR} -DVS_TESTS=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target all vs_win32_tests
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

set(VS_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(VS_WINE_SERVER sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/wine_server.sh ${VS_WINE_DIR}/prefix)

# Every run of a program goes through this script, which gives Wine the suite's prefix (and
# starts again a process Wine itself could not start: tests/wine/wine_run.sh).
file(WRITE ${VS_WINE_DIR}/wine "#!/bin/sh\nexec sh '${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/wine_run.sh' '${VS_WINE_DIR}/prefix' '${VS_WINE64}' \"$@\"\n")
file(CHMOD ${VS_WINE_DIR}/wine PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

add_test(NAME wine.start COMMAND ${VS_WINE_SERVER} start ${VS_WINE64})
add_test(NAME wine.stop COMMAND ${VS_WINE_SERVER} stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# The platform's table test, a Windows gtest program.
add_test(NAME wine.platform COMMAND ${VS_WINE_DIR}/wine ${CMAKE_BINARY_DIR}/windows/vs_win32_tests.EXE)
set_tests_properties(wine.platform PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# The end-to-end cases, the same sources as the POSIX ones, with the fixture running the .EXE
# programs through Wine and writing Windows paths (Z:\tmp\...) where the programs read paths.
add_executable(vs_wine_tests tests/e2e_accounting_test.cpp tests/e2e_display_test.cpp
  tests/wine/wine_test.cpp tests/test_support.cpp tests/bbs_fixture.cpp tests/tmux_pane.cpp)
target_link_libraries(vs_wine_tests PRIVATE vscore_VS88 GTest::gtest GTest::gtest_main)
target_compile_definitions(vs_wine_tests PRIVATE
  VS_BIN_DIR="${CMAKE_BINARY_DIR}/windows" VS_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  VS_RUNNER="${VS_WINE_DIR}/wine" VS_EXE_SUFFIX=".EXE")
add_dependencies(vs_wine_tests vs_windows)
gtest_discover_tests(vs_wine_tests TEST_PREFIX wine. DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine)

# The Windows host wrappers of examples/hosts/ (.CMD), each run by Wine's command interpreter
# with the built VS88.EXE.
foreach(host synchronet mystic)
  add_test(NAME wine.hosts.${host}
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/windows_wrapper_test.sh ${host}
                   ${VS_WINE_DIR}/wine ${CMAKE_BINARY_DIR}/windows)
  set_tests_properties(wine.hosts.${host} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endforeach()

# The release, VSTAT10W.ZIP, unpacked and started.
add_test(NAME wine.release COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/release_test.sh
         ${CMAKE_BINARY_DIR}/windows/VSTAT10W.ZIP ${VS_WINE_DIR}/wine)
set_tests_properties(wine.release PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
