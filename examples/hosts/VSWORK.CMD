@echo off
rem The node's DOOR.SYS as the statistics program reads it, shared by the Windows host
rem wrappers (VSSYNC.CMD, VSMYSTIC.CMD):
rem
rem   call VSWORK.CMD NODE DROPFILE LOGDIR
rem
rem writes WORK\NODEn\DOOR.SYS beside this file: lines 1 (the port), 4 (the node) and 10 (the
rem caller) taken from the host's drop file, line 34 the directory of the door's activity log
rem (with its final "\"), every line ending in CR LF. The host's own file is left alone. The
rem program runs in that work directory; VS_WORK names it afterwards.
setlocal enabledelayedexpansion
set "node=%~1"
set "drop=%~2"
set "logs=%~3"
if not "%logs:~-1%"=="\" set "logs=%logs%\"
set "work=%~dp0WORK\NODE%node%"
if not exist "%drop%" (
  echo VSWORK: no drop file %drop%: this visit is not counted 1>&2
  endlocal & set "VS_WORK="
  exit /b 1
)
if not exist "%work%\" md "%work%"
call :line 1 port
call :line 4 number
call :line 10 caller
> "%work%\DOOR.SYS" echo.!port!
for %%n in (2 3) do >> "%work%\DOOR.SYS" echo.0
>> "%work%\DOOR.SYS" echo.!number!
for %%n in (5 6 7 8 9) do >> "%work%\DOOR.SYS" echo.0
>> "%work%\DOOR.SYS" echo.!caller!
for /l %%n in (11,1,33) do >> "%work%\DOOR.SYS" echo.0
>> "%work%\DOOR.SYS" echo.!logs!
rem A log that is missing at /MARK counts nothing of the visit: a new node gets an empty one.
set "log=%logs%ACTIVITY.00%node%"
if not "%node:~1%"=="" set "log=%logs%ACTIVITY.0%node%"
if not "%node:~2%"=="" set "log=%logs%ACTIVITY.%node%"
if not exist "%log%" type nul > "%log%"
endlocal & set "VS_WORK=%work%"
exit /b 0

rem :line N VAR sets VAR to line N of the drop file (blank lines count).
:line
set "%2="
set /a skip=%1-1
if %skip%==0 goto first
for /f "usebackq skip=%skip% delims=" %%L in ("%drop%") do if not defined %2 set "%2=%%L"
goto :eof
:first
for /f "usebackq delims=" %%L in ("%drop%") do if not defined %2 set "%2=%%L"
goto :eof
