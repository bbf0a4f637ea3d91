#!/usr/bin/env bash
# Builds what the cluster guests boot: Debian's kernel (the package linux-image-amd64 depends
# on, unpacked, not installed) and a busybox initramfs with the NFS and CIFS client modules,
# vmtool, and the shared libraries the program needs (the program itself is on the share).
#   image.sh PROGRAM WORK_DIR        PROGRAM: a built VS88; writes WORK_DIR/vmlinuz, initrd.gz
# Needs the Debian packages run.sh installs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:?usage: image.sh PROGRAM WORK_DIR}
work=${2:?usage: image.sh PROGRAM WORK_DIR}
mkdir -p "$work"
work=$(cd "$work" && pwd)

kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
if [ -z "$kpkg" ]; then
  apt-get update -qq >/dev/null
  kpkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
fi
[ -n "$kpkg" ] || { echo "image.sh: no linux-image package known to apt" >&2; exit 1; }
kver=${kpkg#linux-image-}
kernel=$work/kernel
if [ ! -f "$kernel/boot/vmlinuz-$kver" ]; then
  rm -rf "$work/debs" "$kernel"
  mkdir -p "$work/debs" "$kernel"
  (cd "$work/debs" && apt-get download -qq "$kpkg")
  dpkg-deb -x "$work/debs/${kpkg}"_*.deb "$kernel"
  depmod -b "$kernel" "$kver"
  rm -rf "$work/debs"
fi
cp "$kernel/boot/vmlinuz-$kver" "$work/vmlinuz"

root=$work/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,proc,sys,dev,tmp,s,lib/modules}
cp /bin/busybox "$root/bin/busybox"
for app in $("$root/bin/busybox" --list); do
  [ "$app" = busybox ] || ln -s busybox "$root/bin/$app"
done
for app in modprobe insmod poweroff; do ln -sf ../bin/busybox "$root/sbin/$app"; done
gcc -O2 -static -o "$root/bin/vmtool" "$here/vmtool.c"
install -m 755 "$here/guest_init.sh" "$root/init"

for lib in $(ldd "$program" | awk '/=>/ {print $3} /ld-linux/ {print $1}'); do
  [ -f "$lib" ] || continue
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
if [ -f /lib64/ld-linux-x86-64.so.2 ] && [ ! -e "$root/lib64/ld-linux-x86-64.so.2" ]; then
  mkdir -p "$root/lib64"
  cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
fi

modules="virtio_pci virtio_net nfsv4 cifs cmac sha512_generic gcm ccm aead ecb ctr ghash_generic gf128mul seqiv"
kmods=$kernel/lib/modules/$kver
mkdir -p "$root/lib/modules/$kver"
for m in $modules; do
  modprobe -d "$kernel" -S "$kver" --show-depends "$m" | awk '$1=="insmod"{print $2}'
done | sort -u | while read -r ko; do
  rel=${ko#"$kmods"/}
  mkdir -p "$root/lib/modules/$kver/$(dirname "$rel")"
  cp "$ko" "$root/lib/modules/$kver/$rel"
done
cp "$kmods"/modules.order "$kmods"/modules.builtin* "$root/lib/modules/$kver/" 2>/dev/null || true
depmod -b "$root" "$kver"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1 > "$work/initrd.gz.new")
mv "$work/initrd.gz.new" "$work/initrd.gz"
rm -rf "$root"
echo "cluster image: kernel $kver, initramfs $(du -h "$work/initrd.gz" | cut -f1)"
