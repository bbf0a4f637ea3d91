#!/usr/bin/env bash
# Reads the released programs' ELF files and checks what they need of the machine they run on:
# no shared library but glibc's libc.so.6 (and its dynamic loader), and no symbol version
# newer than GLIBC_2.17 (none of the C++ runtime's or libgcc's: those are linked in). So the
# programs start on any Linux with glibc 2.17 or later (CentOS 7, Debian 8, Ubuntu 14.04, any
# Raspberry Pi OS), whatever this build machine has.
# Usage: release_elf_test.sh READELF PROGRAM...
set -euo pipefail
readelf=$1
shift
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in "$@"; do
  name=${program##*/}
  [[ -f $program ]] || { fail "$name: no such file"; continue; }
  header=$(LC_ALL=C "$readelf" -h "$program")
  grep -q 'Type: *\(EXEC\|DYN\)' <<<"$header" || fail "$name is not an executable"

  needed=$(LC_ALL=C "$readelf" -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
  for library in $needed; do
    case $library in
      libc.so.6 | ld-linux-x86-64.so.2 | ld-linux-aarch64.so.1) ;;
      *) fail "$name needs $library" ;;
    esac
  done
  grep -qx libc.so.6 <<<"$needed" || fail "$name does not name libc.so.6 (needed: $needed)"

  # The versions it asks of each library (.gnu.version_r).
  versions=$(LC_ALL=C "$readelf" -V -W "$program" |
    sed -n 's/.*Name: \([A-Za-z_]*[0-9][0-9.]*\) *Flags.*/\1/p' | sort -u)
  [[ -n $versions ]] || fail "$name asks no symbol version at all (not read?)"
  for version in $versions; do
    case $version in
      GLIBC_[0-9]*)
        number=${version#GLIBC_}
        IFS=. read -r major minor _ <<<"$number"
        if ((major > 2 || (major == 2 && minor > 17))); then fail "$name needs $version"; fi ;;
      *) fail "$name needs $version (of a library that is linked in)" ;;
    esac
  done

  interpreter=$(LC_ALL=C "$readelf" -l -W "$program" |
    sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
  case $interpreter in
    /lib64/ld-linux-x86-64.so.2 | /lib/ld-linux-aarch64.so.1) ;;
    *) fail "$name asks for the loader '$interpreter'" ;;
  esac
  echo "$name: needs $(tr '\n' ' ' <<<"$needed")versions $(tr '\n' ' ' <<<"$versions")"
done
exit $((failures > 0))
