#!/usr/bin/env bash
# The cluster tests: nodes on several Linux VMs (qemu, Debian's kernel) sharing one program
# directory over NFSv4.2 (nfs-ganesha) and SMB 3.1.1 (Samba), both served from this machine's
# loopback. Both file systems are tested at once, each with its own server and machines.
#   tests/cluster/run.sh [--large] [nfs|smb ...] [-- TEST ...]
# Small configuration (CI): 2 machines x 2 nodes x 5 visits; --large: 4 machines x 4 nodes x
# 25 visits for contend and restart, 4 x 4 for firststart. TESTS: see cluster_test.py.
# Environment: BUILD_DIR (default build; must hold a built VS88); VS_CLUSTER_WORK (default
# BUILD_DIR/cluster: image, exports, servers' files, every guest's console log).
# Needs root (it installs Debian packages, runs the file servers and qemu); skips otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
cd "$source_dir"

large=0
filesystems=()
tests=()
while [ $# -gt 0 ]; do
  case $1 in
    --large) large=1 ;;
    nfs|smb) filesystems+=("$1") ;;
    --) shift; tests=("$@"); break ;;
    *) echo "usage: tests/cluster/run.sh [--large] [nfs|smb ...] [-- TEST ...]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#filesystems[@]} -gt 0 ] || filesystems=(nfs smb)

if [ "$(id -u)" -ne 0 ]; then
  echo "cluster tests SKIPPED: they need root (Debian packages, file servers on 127.0.0.1, qemu)"
  exit 0
fi
if [ "$(uname -m)" != x86_64 ]; then
  echo "cluster tests SKIPPED: the guests are x86-64 Debian kernels and the program is x86-64"
  exit 0
fi

tools/ensure_packages.sh qemu-system-x86 busybox-static samba nfs-ganesha nfs-ganesha-vfs \
  kmod cpio gcc libc6-dev python3

build_dir=${BUILD_DIR:-build}
program=$build_dir/VS88
[ -x "$program" ] || { echo "cluster tests: no $program; build first (./run_tests.sh)" >&2; exit 1; }
work=${VS_CLUSTER_WORK:-$build_dir/cluster}
mkdir -p "$work"
work=$(cd "$work" && pwd)

started=$(date +%s)
"$here/image.sh" "$program" "$work/image" 2> >(grep -v "unsandboxed" >&2)

if [ $large = 1 ]; then
  sizes=(--machines 4 --nodes 4 --visits 25)
else
  sizes=(--machines 2 --nodes 2 --visits 5 --timeout 300)
fi
pids=()
for fs in "${filesystems[@]}"; do
  python3 "$here/cluster_test.py" --fs "$fs" --image "$work/image" --program "$program" \
    --work "$work" "${sizes[@]}" "${tests[@]}" > "$work/$fs.out" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!filesystems[@]}"; do
  wait "${pids[$i]}" || failed=$((failed + 1))
  grep -v "^tdbsam_" "$work/${filesystems[$i]}.out" || true
done
echo "cluster tests: $((${#filesystems[@]} - failed)) of ${#filesystems[@]} file systems passed" \
  "in $(( $(date +%s) - started )) s (logs in $work)"
[ $failed = 0 ]
