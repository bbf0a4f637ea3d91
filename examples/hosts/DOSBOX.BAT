@ECHO OFF
REM A DOS BBS under DOSBox: the door batch file the BBS runs for a door, in the node
REM directory where it has just written DOOR.SYS. %1 is the node number.
IF NOT EXIST DOOR.SYS GOTO END
C:\VS\VS386 /MARK
REM The door: change this line to yours.
CALL C:\DOOR\DOOR.BAT %1
REM No /S: DOSBox has no DOS locks, /S would fail after a minute. Run one DOSBox
REM node per program directory, or move the nodes to dosemu2 (see the README).
C:\VS\VS386 /OC:\TEXT\VARDEL.BBS
:END
