@ECHO OFF
REM A DOS BBS under DOSBox: the door batch file the BBS runs for a door, in the node
REM directory where it has just written DOOR.SYS. %1 is the node number.
IF NOT EXIST DOOR.SYS GOTO END
C:\VS\VS386 /MARK
REM The door: change this line to yours.
CALL C:\DOOR\DOOR.BAT %1
REM /S: DOSBox has no DOS locks, so the DOSBox nodes of one tree take the lock
REM directory C:\VS\VS.LCK instead (see the README).
C:\VS\VS386 /OC:\TEXT\VARDEL.BBS /S
:END
