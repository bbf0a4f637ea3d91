#!/usr/bin/env bash
# Lets this x86-64 Debian start ARM64 executables as if it were an ARM machine, for the tests
# of the ARM64 cross build: the kernel hands them to qemu-aarch64-static (binfmt_misc, as
# qemu-user-static arranges at boot where systemd runs), and their dynamic loader and libraries
# are the arm64-cross ones under /usr/aarch64-linux-gnu, found where an ARM64 system keeps
# them (the loader at /lib/ld-linux-aarch64.so.1, the shared libraries in
# /usr/lib/aarch64-linux-gnu, as libc6:arm64 would put them: linked there). The
# tests then start the ARM64 programs, and the host wrappers theirs, as they would on the
# Raspberry Pi. (qemu's own -L prefix would also show its directory as "/" to the programs,
# which look names up there.) Needs root for what is not there yet; does nothing otherwise.
set -euo pipefail
root=/usr/aarch64-linux-gnu
binfmt=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
multiarch=/usr/lib/aarch64-linux-gnu

[ -r "$entry" ] || { echo "no $entry: install qemu-user-static" >&2; exit 1; }
if [ ! -r "$root/lib/ld-linux-aarch64.so.1" ]; then
  echo "no $root: install libc6-dev-arm64-cross" >&2
  exit 1
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  cat "$entry" > "$binfmt/register"
fi
loader=ld-linux-aarch64.so.1
[ -e "/lib/$loader" ] || ln -s "$root/lib/$loader" "/lib/$loader"
mkdir -p "$multiarch"
for library in "$root"/lib/lib*.so.[0-9]*; do
  [ -e "$multiarch/${library##*/}" ] || ln -s "$library" "$multiarch/${library##*/}"
done
