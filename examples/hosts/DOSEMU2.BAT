@ECHO OFF
REM A DOS BBS under dosemu2: the door batch file the BBS runs for a door, in the node
REM directory where it has just written DOOR.SYS. %1 is the node number (change to
REM what your BBS passes). The tree is the one dosemu2-node.sh gives to DOS.
IF NOT EXIST DOOR.SYS GOTO END
\VS\VS386 /MARK
REM The door: change this line to yours.
CALL \DOOR\DOOR.BAT %1
REM /S: dosemu2 locks the Linux file, so native and dosemu2 nodes wait for each other.
\VS\VS386 /O\TEXT\VARDEL.BBS /S
:END
