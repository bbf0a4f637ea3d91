#!/usr/bin/env python3
"""Nodes on several machines: Linux VMs (qemu) mount one share from this machine's loopback
(NFSv4.2 from nfs-ganesha, or SMB 3.1.1 from Samba's smbd, bound to 127.0.0.1 and reached by
the guests as 10.0.2.2 through qemu's user network), with the program directory, the node
directories and the activity logs on it, and run the program's nodes there.

  cluster_test.py --fs nfs|smb --image DIR --program VS88 --work DIR [--large] [TEST ...]

TESTS (all by default): contend firststart lockwait killholder restart requests
  contend     M machines x K nodes x V door visits with /S: the totals exact, no run fails
  firststart  no history yet; every node of M machines makes its first visit at once: one
              history, every run succeeds, no temporary history left behind
  lockwait    machine 1 holds the history's lock; machine 2's /S run waits until it is released
              and then succeeds
  killholder  machine 1 holds the lock and is killed; machine 2's /S run, waiting, succeeds when
              the server lets the dead machine's lock go (SMB: the connection drops; NFS: the
              lease ends)
  restart     contend, with the file server stopped and started again in the middle: what was
              counted stays counted, the history stays whole, a run that fails says why in a DOS
              error text
  requests    one node's V visits after a first one: the requests a visit sends to the server,
              from the client's counts and (SMB) Samba's own, reported and not bounded
DIR/<fs>/ gets the export, the server's files and runs/<test>/vmN.log (each guest's console,
with the host's time since the machine started). Exit status 0 when every test passed.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
HISTORY_FIELDS = ["localUses", "remoteUses", "minutes", "localPackets", "packetsDown",
                  "packetsUp", "messagesDown", "messagesUp", "personal", "lastMinutes"]
VISIT_LINE = b"12:00:00 Vardel mail packet download successful\r\n"
# The NFS lease: a node that dies holding the lock keeps it this long, and the program's lock
# retries last about a minute.
NFS_LEASE = 30


def log(*parts):
    print(*parts, flush=True)


def dos_texts():
    """The file layer's DOS error texts, as the program prints them after the file name."""
    source = open(os.path.join(SOURCE_DIR, "support", "file.cpp"), encoding="latin-1").read()
    return set(re.findall(r'\{\s*\d+,\s*"([^"]+)"\s*\}', source)) - {"Undefined error"}


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def door_sys(node, log_dir):
    lines = ["COM1:", "2400", "8", str(node), "Y", "Y", "Y", "Y", "Y", "NODE %d CALLER" % node,
             "ANYTOWN, USA", "555-555-1212", "555-555-1213", "SECRET", "100", "5", "12-01-92",
             "3600", "60", "GR", "23", "Y", "1,2,3", "1", "12-31-99", "7", "Z", "0", "0", "0",
             "9999", "01-01-70", "C:\\BBS\\MAIN\\", log_dir, "SYSOP NAME", "SYSOP ALIAS"]
    return "".join(x + "\r\n" for x in lines).encode("latin-1")


# The guests' job (busybox sh), the same on every machine; the line the driver sends says
# what to do. Every visit prints VS-OK or VS-FAIL with what the program said; the program
# prints nothing when a run succeeds.
GUEST_JOB = r'''
P=/s/p/VS88
flat() { printf '%s' "$1" | tr '\r\n' '  '; }
visit() {  # visit NODE: /MARK, the door's log line, the normal run with /S
  n=$1
  cd /s/n$n || { echo "VS-FAIL vm$VS_VM node$n cd"; return 1; }
  out=$($P /MARK 2>&1)
  if [ -n "$out" ]; then cd /s; echo "VS-FAIL vm$VS_VM node$n /MARK: $(flat "$out")"; return 1; fi
  printf '12:00:00 Vardel mail packet download successful\r\n' >> /s/l/ACTIVITY.$(printf %03d $n)
  out=$($P /OOUT.BBS /S 2>&1)
  cd /s
  if [ -n "$out" ]; then echo "VS-FAIL vm$VS_VM node$n /O: $(flat "$out")"; return 1; fi
  echo "VS-OK vm$VS_VM node$n"
}
nodeloop() {  # nodeloop NODE VISITS
  i=0; failed=0
  while [ $i -lt $2 ]; do visit $1 || failed=$((failed+1)); i=$((i+1)); done
  echo "VS-NODE vm$VS_VM node$1 visits=$2 failed=$failed"
}
stats() {  # the client's own counts of the requests it sent to the server
  if [ -f /proc/fs/cifs/Stats ]; then f=/proc/fs/cifs/Stats; else f=/proc/self/mountstats; fi
  sed 's/^/VS-STAT /' $f
  echo "VS-COUNTED"
}
mode=$1; shift
case $mode in
  requests)  # requests VISITS: one visit, then VISITS more between two counts of requests
    visit 1; stats; read -r ack
    i=0; while [ $i -lt $1 ]; do visit 1; i=$((i+1)); done
    stats; read -r ack ;;
  contend)  # contend NODES VISITS: NODES nodes of this machine, VISITS visits each, at once
    k=1
    while [ $k -le $1 ]; do nodeloop $(( (VS_VM-1)*$1 + k )) $2 & k=$((k+1)); done
    wait ;;
  lock)  # lock SECONDS: hold the history's lock
    vmtool lock /s/p/VS.HST $1 ;;
  visit)  # visit NODE
    visit $1; echo "VS-VISITED" ;;
esac
'''


class Server:
    """smbd or ganesha on 127.0.0.1:port, serving `export` as share/export "s"."""

    def __init__(self, fs, root, export):
        self.fs, self.root, self.export = fs, root, export
        self.port = free_port()
        self.proc = None
        self.password = os.urandom(9).hex()
        os.makedirs(root, exist_ok=True)
        self._stop_leftover()
        if fs == "smb":
            self._configure_smb()
        else:
            self._configure_nfs()

    def mount_options(self):
        # hard: a server that goes away holds the I/O until it is back, rather than failing it.
        if self.fs == "nfs":
            return "vers=4.2,hard,proto=tcp,port=%d,addr=10.0.2.2,clientaddr=10.0.2.15" % self.port
        # cache=none: with its default cache (strict) the SMB client reads and writes a file
        # through the page cache, and sends that I/O on whichever of the machine's open handles
        # of the file it picks; the server then refuses the bytes another handle has locked
        # ("Access denied" on the locked history). Uncached, each node's I/O goes on its own
        # handle, the one holding the lock. VS_CLUSTER_SMB_OPTS replaces these for experiments.
        opts = os.environ.get("VS_CLUSTER_SMB_OPTS", "hard,cache=none")
        return "vers=3.1.1,ip=10.0.2.2,port=%d,username=root,password=%s,uid=0,gid=0,%s" % (
            self.port, self.password, opts)

    def _configure_smb(self):
        d = self.root
        # No oplocks, and so no leases (oplocks too, to Samba). With a lease the client keeps
        # the file's data and its byte-range locks to itself; when another machine opens the
        # file the lease is broken and the client must hand its locks over to the server, and
        # meanwhile another machine's lock can be granted: this client's I/O on the locked
        # history, or its unlock, is then refused ("Access denied"), and a node can wait out
        # the program's minute of retries. The program opens the history for each update and
        # gains nothing from a lease.
        # VS_CLUSTER_SMB_SHARE replaces these for experiments (settings split by ";").
        share_options = os.environ.get(
            "VS_CLUSTER_SMB_SHARE", "oplocks = no;level2 oplocks = no")
        share_options = "\n".join("  " + x.strip() for x in share_options.split(";") if x.strip())
        for sub in ("private", "lock", "state", "cache", "pid", "log", "ncalrpc"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        self.conf = os.path.join(d, "smb.conf")
        with open(self.conf, "w") as f:
            f.write("""[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = {port}
  disable netbios = yes
  server min protocol = SMB3
  private dir = {d}/private
  lock directory = {d}/lock
  state directory = {d}/state
  cache directory = {d}/cache
  pid directory = {d}/pid
  ncalrpc dir = {d}/ncalrpc
  log file = {d}/log/log.%m
  log level = 1
  passdb backend = tdbsam:{d}/private/passdb.tdb
  smbd profiling level = count
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
[s]
  path = {export}
  read only = no
  create mask = 0644
  directory mask = 0755
{share_options}
""".format(port=self.port, d=d, export=self.export, share_options=share_options))
        subprocess.run(["smbpasswd", "-c", self.conf, "-s", "-a", "root"], check=True,
                       input="%s\n%s\n" % (self.password, self.password), text=True,
                       stdout=subprocess.DEVNULL)

    def _configure_nfs(self):
        d = self.root
        self.recovery = os.path.join(d, "recovery")
        self.conf = os.path.join(d, "ganesha.conf")
        # NFSv4.0 stays off: its callbacks are connections from the server to the client's
        # own address (10.0.2.15), which this machine would route elsewhere; 4.1 and 4.2 call
        # back over the client's connection.
        with open(self.conf, "w") as f:
            f.write("""NFS_CORE_PARAM {{
  Bind_addr = 127.0.0.1;
  NFS_Port = {port};
  Protocols = 4;
  Enable_NLM = false;
  Enable_RQUOTA = false;
  Enable_UDP = false;
}}
NFSV4 {{
  Minor_Versions = 1, 2;
  Lease_Lifetime = {lease};
  Grace_Period = {lease};
  RecoveryBackend = fs;
  RecoveryRoot = {recovery};
  Only_Numeric_Owners = true;
}}
NFS_KRB5 {{ Active_krb5 = false; }}
EXPORT {{
  Export_Id = 1;
  Path = {export};
  Pseudo = /s;
  Access_Type = RW;
  Squash = No_Root_Squash;
  SecType = sys;
  Protocols = 4;
  Transports = TCP;
  FSAL {{ Name = VFS; }}
}}
LOG {{ Default_Log_Level = EVENT; }}
""".format(port=self.port, lease=NFS_LEASE, recovery=self.recovery, export=self.export))

    def _stop_leftover(self):
        """A server this work directory's last run started and could not stop (killed itself)
        would keep the directory's pid file and refuse to start again: stopped here, by the
        session id it recorded, only if that process still runs this directory's server."""
        try:
            pid = int(open(os.path.join(self.root, "server.pid")).read())
            cmdline = open("/proc/%d/cmdline" % pid, "rb").read().decode("latin-1")
        except (OSError, ValueError):
            return
        if os.path.join(self.root, "") in cmdline.replace("\0", " "):
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
            time.sleep(0.5)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def start(self, fresh=False):
        if self.fs == "smb":
            argv = ["smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", self.conf]
        else:
            if fresh:  # forget the clients of the last test: no grace period waiting for them
                shutil.rmtree(self.recovery, ignore_errors=True)
            os.makedirs(self.recovery, exist_ok=True)
            argv = ["ganesha.nfsd", "-F", "-L", os.path.join(self.root, "ganesha.log"),
                    "-f", self.conf, "-p", os.path.join(self.root, "ganesha.pid"), "-N", "NIV_EVENT"]
        out = open(os.path.join(self.root, "server.out"), "a")
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        with open(os.path.join(self.root, "server.pid"), "w") as f:
            f.write("%d\n" % self.proc.pid)
        for _ in range(300):
            if self.proc.poll() is not None:
                break
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.1)
        raise RuntimeError("%s did not listen on 127.0.0.1:%d (see %s)"
                           % (argv[0], self.port, os.path.join(self.root, "server.out")))

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            # its own session: smbd's children that serve the connections go with it
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)   # what is left of that session
        except OSError:
            pass
        self.proc = None


class Machine:
    """One qemu guest; its console lines are kept with the host's time of arrival."""

    def __init__(self, cluster, number):
        self.cluster, self.number = cluster, number
        self.lines = []
        self.lock = threading.Lock()
        self.logfile = open(os.path.join(cluster.rundir, "vm%d.log" % number), "w")
        append = ("console=ttyS0 quiet panic=-1 vs.vm=%d vs.fs=%s vs.opts=%s "
                  "nfs.nfs4_unique_id=vsvm%d" % (number, cluster.fs, cluster.server.mount_options(), number))
        if os.environ.get("VS_CLUSTER_ACCEL") == "kvm":
            accel = ["-accel", "kvm", "-cpu", "host"]
        else:  # /dev/kvm on these machines is no hardware KVM: Debian's kernel hangs under it
            accel = ["-accel", "tcg,thread=multi", "-cpu", "max"]
        argv = (["qemu-system-x86_64"] + accel +
                ["-m", "384", "-smp", "2", "-nodefaults", "-no-user-config", "-display", "none",
                 "-no-reboot", "-monitor", "none",
                 "-kernel", os.path.join(cluster.image, "vmlinuz"),
                 "-initrd", os.path.join(cluster.image, "initrd.gz"), "-append", append,
                 "-serial", "stdio", "-netdev", "user,id=n0", "-device", "virtio-net-pci,netdev=n0"])
        self.started = time.time()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            t = time.time()
            text = raw.decode("latin-1").rstrip("\r\n")
            with self.lock:
                self.lines.append((t, text))
            self.logfile.write("%8.3f %s\n" % (t - self.started, text))
            self.logfile.flush()

    def find(self, prefix):
        with self.lock:
            return [(t, s) for t, s in self.lines if s.startswith(prefix)]

    def wait_for(self, prefix, timeout):
        end = time.time() + timeout
        while time.time() < end:
            found = self.find(prefix)
            if found:
                return found[0]
            if self.proc.poll() is not None:
                time.sleep(0.3)
                found = self.find(prefix)
                return found[0] if found else None
            time.sleep(0.05)
        return None

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def finish(self, timeout):
        try:
            self.proc.wait(timeout=max(1, timeout))
        except subprocess.TimeoutExpired:
            log("  vm%d still running after its time, killed" % self.number)
            self.kill()
        self.reader.join(timeout=5)
        self.logfile.close()


class Cluster:
    def __init__(self, fs, image, program, work):
        self.fs, self.image, self.program = fs, image, program
        self.work = os.path.join(os.path.abspath(work), fs)
        self.share = os.path.join(self.work, "export")
        os.makedirs(self.share, exist_ok=True)
        self.server = Server(fs, os.path.join(self.work, "server"), self.share)
        self.machines = []
        self.rundir = None

    def path(self, *parts):
        return os.path.join(self.share, *parts)

    def prepare(self, test, nodes, history=True):
        """A fresh share for TEST: program directory p/, node directories n<N>/, logs l/."""
        self.rundir = os.path.join(self.work, "runs", test)
        shutil.rmtree(self.rundir, ignore_errors=True)
        os.makedirs(self.rundir)
        self.machines = []
        # ganesha keeps what it has seen of the exported tree: files replaced behind its back
        # would not be seen. It is stopped while the share is rewritten and started afresh.
        self.server.stop()
        for name in os.listdir(self.share):
            full = os.path.join(self.share, name)
            shutil.rmtree(full) if os.path.isdir(full) else os.remove(full)
        for d in ("p", "l", "ctl"):
            os.mkdir(self.path(d))
        shutil.copy2(self.program, self.path("p", "VS88"))
        with open(self.path("p", "VSFORMAT.001"), "wb") as f:
            f.write(b"Packets @VSPCDN@ in @VSUSED@ uses\r\n")
        if history:
            with open(self.path("p", "VS.HST"), "wb") as f:
                f.write(struct.pack("<10i30shh", *([0] * 10), b"\0" * 30, 0, 0))
        for n in nodes:
            os.mkdir(self.path("n%d" % n))
            with open(self.path("n%d" % n, "DOOR.SYS"), "wb") as f:
                f.write(door_sys(n, "/s/l/"))
            with open(self.path("l", "ACTIVITY.%03d" % n), "wb") as f:
                f.write(b"09:58:01 NODE CALLER logged on at 2400 baud\r\n")
        with open(self.path("ctl", "job.sh"), "w") as f:
            f.write(GUEST_JOB)
        self.server.start(fresh=True)

    def history(self):
        try:
            data = open(self.path("p", "VS.HST"), "rb").read()
        except OSError:
            return None
        if len(data) != 74:
            return {"size": len(data)}
        values = struct.unpack("<10i30shh", data)
        record = dict(zip(HISTORY_FIELDS, values[:10]))
        record["size"] = 74
        return record

    def boot(self, count):
        """Boots COUNT machines and waits until each has the share mounted."""
        self.machines = [Machine(self, n + 1) for n in range(count)]
        ready = [m.wait_for("VS-READY", 240) for m in self.machines]
        self.boot_times = []
        for m, r in zip(self.machines, ready):
            init = m.wait_for("VS-INIT", 1)
            self.boot_times.append((init[0] - m.started if init else -1, r[0] - m.started if r else -1))
        if not all(ready):
            log("  a machine did not mount the share (see %s)" % self.rundir)
            self.finish(10)
            return False
        return True

    def finish(self, timeout):
        end = time.time() + timeout
        for m in self.machines:
            m.finish(end - time.time())

    def lines(self, prefix):
        return sorted((t, s) for m in self.machines for t, s in m.find(prefix))

    def failures(self):
        return [s for _, s in self.lines("VS-FAIL")]

    def boot_summary(self):
        return "boot: init %s s, share mounted %s s" % (
            "/".join("%.1f" % a for a, _ in self.boot_times),
            "/".join("%.1f" % b for _, b in self.boot_times))


def temporaries(cl):
    return sorted(x for x in os.listdir(cl.path("p")) if x.upper().startswith("VS.T"))


def report_failures(failures, limit=8):
    for f in failures[:limit]:
        log("    " + f)
    if len(failures) > limit:
        log("    ... %d failed runs in all" % len(failures))


def contend(cl, a, fault=None):
    M, K, V = a.machines, a.nodes, a.visits
    cl.prepare("restart" if fault else "contend", range(1, M * K + 1))
    if not cl.boot(M):
        return False
    log("  " + cl.boot_summary())
    go = time.time()
    for m in cl.machines:
        m.send("contend %d %d" % (K, V))
    notes = fault(cl) if fault else {}
    cl.finish(a.timeout)
    done = cl.lines("VS-NODE")
    ok = cl.lines("VS-OK")
    failures = cl.failures()
    h = cl.history()
    span = (done[-1][0] - go) if done else 0
    expected = M * K * V
    down = h and h.get("packetsDown")
    log("  %d machines x %d nodes x %d visits: %s of %d counted, %d runs succeeded, %d failed, "
        "%d of %d nodes finished; %.1f s, %.1f visits/s"
        % (M, K, V, down, expected, len(ok), len(failures), len(done), M * K, span,
           (down or 0) / span if span else 0))
    for key, value in notes.items():
        log("  %s: %s" % (key, value))
    report_failures(failures)
    whole = h is not None and h.get("size") == 74 and \
        h["packetsDown"] == h["localUses"] + h["remoteUses"] and not temporaries(cl)
    if not whole:
        log("  history not whole: %s, temporaries %s" % (h, temporaries(cl)))
    if not fault:
        return whole and down == expected and len(ok) == expected and not failures
    # What a run that succeeded counted stays counted; a run that failed may have counted its
    # visit before it failed (the display file), never more than once; and it says why in one
    # of the file layer's DOS texts.
    texts = dos_texts()
    bad_texts = [f for f in failures if not any(f.endswith("]" + t) or f.endswith("] " + t) or
                                                ("]" + t + " ") in f for t in texts)]
    if bad_texts:
        log("  failed runs without a DOS error text:")
        report_failures(bad_texts)
    counted_right = down is not None and len(ok) <= down <= len(ok) + len(failures)
    finished = len(done) == M * K and len(ok) + len(failures) == expected
    return whole and counted_right and finished and not bad_texts and notes.get("served again", False)


def restart(cl, a):
    def fault(cl):
        # the server goes away once a third of the visits are counted
        third = a.machines * a.nodes * a.visits // 3
        end = time.time() + a.timeout
        while len(cl.lines("VS-OK")) < third and time.time() < end:
            time.sleep(0.1)
        before = len(cl.lines("VS-OK"))
        t0 = time.time()
        cl.server.stop()
        time.sleep(a.down)
        cl.server.start()
        back = time.time()
        later = end
        while time.time() < later and len([1 for t, _ in cl.lines("VS-OK") if t > back]) == 0 and \
                any(m.proc.poll() is None for m in cl.machines):
            time.sleep(0.1)
        first_after = [t for t, _ in cl.lines("VS-OK") if t > back]
        return {"server stopped": "after %d visits, for %.1f s" % (before, back - t0),
                "first visit done after the restart": ("%.1f s" % (first_after[0] - back)) if first_after else "none",
                "served again": bool(first_after)}
    return contend(cl, a, fault)


def firststart(cl, a):
    M, K = a.machines, a.nodes
    cl.prepare("firststart", range(1, M * K + 1), history=False)
    if not cl.boot(M):
        return False
    for m in cl.machines:
        m.send("contend %d 1" % K)
    cl.finish(a.timeout)
    h = cl.history()
    failures = cl.failures()
    names = sorted(os.listdir(cl.path("p")))
    log("  %d machines x %d nodes, first visit at once: program directory %s, %s of %d counted, "
        "%d failed" % (M, K, " ".join(names), h and h.get("packetsDown"), M * K, len(failures)))
    report_failures(failures)
    return h is not None and h.get("packetsDown") == M * K and not failures and not temporaries(cl)


def lockwait(cl, a):
    cl.prepare("lockwait", [2])
    if not cl.boot(2):
        return False
    holder, waiter = cl.machines
    holder.send("lock %d" % a.hold)
    locked = holder.wait_for("VS-LOCK locked", 60)
    if not locked:
        log("  machine 1 did not get the lock")
        cl.finish(10)
        return False
    waiter.send("visit 2")
    started = time.time()
    visited = waiter.wait_for("VS-VISITED", a.hold + 120)
    released = holder.wait_for("VS-LOCK released", 5)
    cl.finish(30)
    h = cl.history()
    failures = cl.failures()
    ok = bool(visited and released and waiter.find("VS-OK") and not failures and
              h and h.get("packetsDown") == 1 and visited[0] >= released[0])
    if visited and released:
        log("  lock held on vm1 for %.1f s; the /S run on vm2 began %.1f s after the lock was "
            "taken and ended %.1f s after the release; %s counted"
            % (released[0] - locked[0], started - locked[0], visited[0] - released[0],
               h and h.get("packetsDown")))
    report_failures(failures)
    return ok


def killholder(cl, a):
    cl.prepare("killholder", [2])
    if not cl.boot(2):
        return False
    holder, waiter = cl.machines
    holder.send("lock 3600")
    if not holder.wait_for("VS-LOCK locked", 60):
        log("  machine 1 did not get the lock")
        cl.finish(10)
        return False
    waiter.send("visit 2")
    time.sleep(3)
    killed = time.time()
    holder.kill()
    visited = waiter.wait_for("VS-VISITED", 150)
    cl.finish(30)
    h = cl.history()
    failures = cl.failures()
    ok = bool(visited and waiter.find("VS-OK") and not failures and h and h.get("packetsDown") == 1)
    if visited:
        log("  vm1 killed holding the lock, 3 s into vm2's /S run; that run ended %.1f s after "
            "the kill: %s; %s counted" % (visited[0] - killed, "succeeded" if ok else "failed",
                                          h and h.get("packetsDown")))
    report_failures(failures)
    return ok


def client_requests(lines):
    """Requests sent, from the client's counts: SMB's "SMBs: N" per share, NFS's per-op
    statistics (the first number of each operation's line: how many were sent)."""
    total, per_op = 0, False
    for text in lines:
        m = re.match(r"\s*SMBs: (\d+)", text)
        if m:
            total += int(m.group(1))
        if "per-op statistics" in text:
            per_op = True
            continue
        m = re.match(r"\s*([A-Z_0-9]+): (\d+) ", text)
        if per_op and m:
            total += int(m.group(2))
    return total


def server_requests(cl):
    """Samba's own count of the SMB2 requests it has served (smbd profiling level = count);
    None for ganesha, which counts only for D-Bus."""
    if cl.fs != "smb":
        return None
    out = subprocess.run(["smbstatus", "-s", cl.server.conf, "-P"], capture_output=True,
                         text=True).stdout
    return sum(int(n) for n in re.findall(r"^smb2_\w+?_count:\s+(\d+)", out, re.M))


def requests(cl, a):
    """A node's visits (/MARK, a log line, /O /S) one after another: the requests each sends
    to the file server, from the client's counts and (SMB) Samba's, after a first visit that
    creates the display file."""
    V = a.visits
    cl.prepare("requests", [1])
    if not cl.boot(1):
        return False
    m = cl.machines[0]
    m.send("requests %d" % V)
    counted = []
    for k in (1, 2):
        end = time.time() + a.timeout
        while len(m.find("VS-COUNTED")) < k and time.time() < end and m.proc.poll() is None:
            time.sleep(0.05)
        if len(m.find("VS-COUNTED")) < k:
            log("  the guest did not count its requests")
            cl.finish(10)
            return False
        # smbd adds its counts to the shared ones about once a second
        time.sleep(2.5)
        counted.append((m.find("VS-COUNTED")[k - 1][0], server_requests(cl)))
        m.send("go")
    cl.finish(60)
    stats = m.find("VS-STAT ")
    first = [s[8:] for t, s in stats if t <= counted[0][0]]
    second = [s[8:] for t, s in stats if counted[0][0] < t <= counted[1][0]]
    client = (client_requests(second) - client_requests(first)) / V
    server = counted[0][1] is not None and (counted[1][1] - counted[0][1]) / V
    failures = cl.failures()
    log("  %d visits of one node: %.1f requests per visit sent by the client%s; %d failed"
        % (V, client, "" if server is False else ", %.1f served by Samba" % server, len(failures)))
    report_failures(failures)
    return not failures and len(m.find("VS-OK")) == V + 1


TESTS = {"contend": contend, "firststart": firststart, "lockwait": lockwait,
         "killholder": killholder, "restart": restart, "requests": requests}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tests", nargs="*", help="default: all")
    ap.add_argument("--fs", choices=("nfs", "smb"), required=True)
    ap.add_argument("--image", required=True, help="folder with vmlinuz and initrd.gz (image.sh)")
    ap.add_argument("--program", required=True, help="the VS88 to run on the share")
    ap.add_argument("--work", required=True)
    ap.add_argument("--machines", type=int, default=2)
    ap.add_argument("--nodes", type=int, default=2, help="nodes per machine")
    ap.add_argument("--visits", type=int, default=5, help="visits per node")
    ap.add_argument("--hold", type=int, default=8, help="lockwait: seconds the lock is held")
    ap.add_argument("--down", type=float, default=4, help="restart: seconds the server is down")
    ap.add_argument("--timeout", type=int, default=600)
    a = ap.parse_args()
    # a SIGTERM (a CI time limit) still stops the machines and the server
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("cluster_test: terminated"))
    unknown = [t for t in a.tests if t not in TESTS]
    if unknown:
        ap.error("unknown test %s; tests: %s" % (" ".join(unknown), " ".join(TESTS)))
    cl = Cluster(a.fs, os.path.abspath(a.image), os.path.abspath(a.program), a.work)
    results = []
    try:
        for name in a.tests or list(TESTS):
            t0 = time.time()
            log("%s %s:" % (a.fs, name))
            try:
                ok = TESTS[name](cl, a)
            finally:
                for m in cl.machines:
                    m.kill()
            log("%s %s: %s (%.0f s)" % (a.fs, name, "PASS" if ok else "FAIL", time.time() - t0))
            results.append(ok)
    finally:
        cl.server.stop()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
