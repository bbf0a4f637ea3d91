@ECHO OFF
REM Synchronet, DOS door under DOSEMU: the DOS half. SCFG > Online Programs:
REM   Start-up Directory  /sbbs/xtrn/vs   (E:\VS in DOSEMU)
REM   Command Line        SYNCVS.BAT
REM   Native Executable   No
REM   Drop File Type      GAP DOOR.SYS, in the node directory
REM synchronet-dosemu.sh (run by dosemu.ini) has written D:\VSWORK\DOOR.SYS.
REM The program reads DOOR.SYS from the current directory, so it runs there.
D:
CD \VSWORK
E:\VS\VS386 /MARK
REM The door: change this line to yours.
CALL E:\DOOR\DOOR.BAT
D:
CD \VSWORK
REM /S: the lock on VS.HST is a real lock on the Linux file (DOSEMU drive E:).
E:\VS\VS386 /OE:\VS\VARDEL.ANS /S
