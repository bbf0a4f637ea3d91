@echo off
rem Synchronet for Windows, native (Win32) door. In SCFG > External Programs > Online
rem Programs, for the door whose visits are counted:
rem
rem   Start-up Directory      C:\sbbs\xtrn\door          (the door's own directory)
rem   Command Line            C:\STATS\VSSYNC.CMD mark %# %n door.exe %f
rem   Clean-up Command Line   C:\STATS\VSSYNC.CMD output %# %n
rem   Native Executable       Yes
rem   BBS Drop File Type      GAP  DOOR.SYS
rem   Place Drop File In      Node Directory
rem
rem %# is the node number, %n the node directory with its final "\" and %f the drop file.
rem Both command lines run in the start-up directory; the command line marks and then runs
rem the door (everything after the node directory) there, the clean-up command line makes
rem the display file after the door has ended. Synchronet's DOOR.SYS names its data
rem directory on line 34, so the program reads a copy (VSWORK.CMD) that names the door's
rem log directory instead: the node directory, or VS_LOG_DIR when the door logs elsewhere.
rem VS_OUTPUT is the display file, VS_PROGRAM the program (VS88.EXE, or VS386.EXE on a
rem processor with AVX2).
setlocal
rem shift moves %0 too: this directory is kept before any.
set "here=%~dp0"
if not defined VS_OUTPUT set "VS_OUTPUT=C:\sbbs\text\menu\vardel.ans"
if not defined VS_PROGRAM set "VS_PROGRAM=VS88.EXE"
set "mode=%~1"
set "node=%~2"
set "nodedir=%~3"
if "%nodedir%"=="" (
  echo usage: VSSYNC.CMD mark^|output NODE NODEDIR [DOOR COMMAND...] 1>&2
  exit /b 2
)
if not "%nodedir:~-1%"=="\" set "nodedir=%nodedir%\"
set "logs=%VS_LOG_DIR%"
if "%logs%"=="" set "logs=%nodedir%"
rem The door's command: everything after the node directory.
set "door="
shift & shift & shift
:rest
if "%~1"=="" goto prepared
set door=%door% %1
shift
goto rest
:prepared
call "%here%VSWORK.CMD" %node% "%nodedir%DOOR.SYS" "%logs%"
if "%mode%"=="output" goto output
if defined VS_WORK (
  pushd "%VS_WORK%"
  "%here%%VS_PROGRAM%" /MARK
  popd
)
if defined door call %door%
exit /b 0
:output
if not defined VS_WORK exit /b 0
pushd "%VS_WORK%"
"%here%%VS_PROGRAM%" /O%VS_OUTPUT% /S
popd
exit /b 0
