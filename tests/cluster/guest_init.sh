#!/bin/sh
# /init of the cluster guests (busybox). The kernel command line says what to do:
#   vs.vm=N          this machine's number (hostname vmN)
#   vs.fs=nfs|smb    the file system of the share, mounted on /s
#   vs.opts=O        its mount options (server address and port included)
# Once the share is mounted it prints VS-READY and waits for a line on the console (the test
# driver writes one to every machine when all are ready, so they start together), runs
# /s/ctl/job.sh with that line as its arguments, unmounts and powers off.
PATH=/bin:/sbin
export PATH
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo /sbin/modprobe > /proc/sys/kernel/modprobe
VS_VM=0; VS_FS=none; VS_OPTS=
for arg in $(cat /proc/cmdline); do
  case "$arg" in
    vs.vm=*) VS_VM=${arg#vs.vm=} ;;
    vs.fs=*) VS_FS=${arg#vs.fs=} ;;
    vs.opts=*) VS_OPTS=${arg#vs.opts=} ;;
  esac
done
export VS_VM VS_FS
hostname "vm$VS_VM"
echo "VS-INIT vm$VS_VM uptime=$(cut -d' ' -f1 /proc/uptime)"
modprobe -a virtio_pci virtio_net
# cifs asks for its ciphers through module aliases busybox modprobe does not resolve: without
# them loaded by hand an SMB 3.1.1 mount fails (-2, "Failed alloc encrypt aead").
case "$VS_FS" in
  nfs) modprobe -a nfsv4 ;;
  smb) modprobe -a cifs cmac sha512_generic ctr ghash_generic gf128mul seqiv gcm ccm aead ecb ;;
esac
ip link set lo up
ip link set eth0 up
# No default route: the guest reaches 10.0.2.0/24 only, where qemu's user network maps
# 10.0.2.2 to the host's 127.0.0.1.
ip addr add 10.0.2.15/24 dev eth0
mkdir -p /s
mounted=0
for try in 1 2 3 4 5 6 7 8 9 10; do
  case "$VS_FS" in
    nfs) vmtool mount nfs4 10.0.2.2:/s /s "$VS_OPTS" && mounted=1 ;;
    smb) vmtool mount cifs //10.0.2.2/s /s "$VS_OPTS" && mounted=1 ;;
  esac
  [ $mounted = 1 ] && break
  sleep 1
done
if [ $mounted = 1 ]; then
  echo "VS-READY vm$VS_VM uptime=$(cut -d' ' -f1 /proc/uptime) $(grep ' /s ' /proc/mounts)"
  read -r go
  if [ -f /s/ctl/job.sh ]; then
    cd /s && sh /s/ctl/job.sh $go 2>&1
    cd /
  fi
  # what the kernel said last (the client's reconnections, warnings), for the log
  dmesg | tail -n 120 | sed 's/^/VS-KERNEL /'
else
  echo "VS-MOUNT-FAILED vm$VS_VM"
  dmesg | tail -n 20
fi
echo "VS-HALT vm$VS_VM"
sync
umount /s 2>/dev/null
poweroff -f
