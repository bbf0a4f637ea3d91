@echo off
rem Mystic BBS for Windows. A menu item with the command DG (a door with DOOR.SYS) and the
rem data
rem
rem   C:\STATS\VSMYSTIC.CMD %3 %P C:\mystic\doors\door\door.exe
rem
rem %3 is the node number and %P the node's temporary directory, where Mystic writes
rem DOOR.SYS (CR LF lines). Mystic runs nothing after a door, so this runs the whole visit:
rem mark, the door (everything after %P, in the directory Mystic started this in), then the
rem display file. Mystic names its message base path on line 34, so the program reads a
rem copy (VSWORK.CMD) that names the door's log directory instead: VS_LOG_DIR, by default
rem C:\mystic\logs\ (not the temporary directory, which Mystic empties). VS_OUTPUT is the
rem display file, VS_PROGRAM the program (VS88.EXE, or VS386.EXE with AVX2).
setlocal
rem shift moves %0 too: this directory is kept before any.
set "here=%~dp0"
if not defined VS_OUTPUT set "VS_OUTPUT=C:\mystic\text\vardel.ans"
if not defined VS_PROGRAM set "VS_PROGRAM=VS88.EXE"
if not defined VS_LOG_DIR set "VS_LOG_DIR=C:\mystic\logs\"
set "node=%~1"
set "tempdir=%~2"
if "%tempdir%"=="" (
  echo usage: VSMYSTIC.CMD NODE TEMPDIR [DOOR COMMAND...] 1>&2
  exit /b 2
)
if not "%tempdir:~-1%"=="\" set "tempdir=%tempdir%\"
set "door="
shift & shift
:rest
if "%~1"=="" goto prepared
set door=%door% %1
shift
goto rest
:prepared
call "%here%VSWORK.CMD" %node% "%tempdir%DOOR.SYS" "%VS_LOG_DIR%"
if defined VS_WORK (
  pushd "%VS_WORK%"
  "%here%%VS_PROGRAM%" /MARK
  popd
)
rem The caller gets the door whether or not the visit can be counted.
if defined door call %door%
if not defined VS_WORK exit /b 0
pushd "%VS_WORK%"
"%here%%VS_PROGRAM%" /O%VS_OUTPUT% /S
popd
exit /b 0
