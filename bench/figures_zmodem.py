"""ZMODEM throughput: one file of random bytes moved over a line of two
pseudo-terminals joined by socat, by ZEK and lrzsz in every pairing, beside
lrzsz sz to lrzsz rz. Each transfer is timed from the start of the receiver
(the sender is already waiting for its ZRINIT) to the receiver's end: rz's
exit, or ZEK's summary line. Beside the rates, the receiver's CPU time per
MiB: ZEK's rz beside lrzsz's rz. Then ZEK with lrzsz on ZEK's own
pseudo-terminal line and over TCP on the loopback, beside the same
reference, and ZEK to ZEK on both; and at 115200 baud through the relay of relay.py, the share of
the line's byte rate that a file's bytes get, ZEK to ZEK beside lrzsz to
lrzsz.

Every row is made of alternating pairs (pairs.py): a ZEK run and a run of
its reference back to back, the order swapped from pair to pair. lrzsz ends
are timed by blocking waits. lrzsz's sz ends by flushing its line, which on
a pseudo-terminal throws away its own closing "OO" and leaves its receiver
waiting for it; every lrzsz program here runs with bench_no_flush in
LD_PRELOAD, so that the reference measures the transfer. A run that still
takes as long as such a wait counts as stalled, and a reference that stalls
in every run is reported broken, not used."""
import os, signal, socket, subprocess, sys, time

from harness import (Line, Payload, Zek, median, no_flush_env, peer_on, proc_figures, stop,
                     wait_exit, wait_for_path)
from pairs import alternate, pair_row

NAME = "payload.bin"


def wait_with_cpu(process):
    """Waits for a peer with a blocking wait; its CPU seconds (user and system)."""
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime


STALL_S = 5  # a run this long waited out a timeout (a lost "OO"), not the transfer


def zek_receives(z):
    """Starts ZEK's rz with the sender waiting; seconds to its summary, its
    CPU seconds meanwhile, and whether it stalled."""
    time.sleep(0.2)
    cpu_before = proc_figures(z.pid)[0]
    start = time.monotonic()
    z.type("rz\r")
    seconds = z.expect(b"ZMODEM: 1 received", 600) - start
    return seconds, proc_figures(z.pid)[0] - cpu_before, seconds > STALL_S


def stalls(pairs):
    return (sum(1 for a, _ in pairs if a[2]), sum(1 for _, b in pairs if b[2]))


def zek_pair(sender, receiver):
    """ZEK's sz to ZEK's rz, both at their prompts; zek_receives' figures."""
    sender.type(f"sz {NAME}\r")
    sender.expect(b"Sending with ZMODEM")
    figures = zek_receives(receiver)
    sender.expect(b"ZMODEM: 1 sent", 60)
    receiver.expect(b">>")
    sender.expect(b">>")
    receiver.leave()
    sender.leave()
    return figures


class Transfers(Payload):
    def __init__(self, binary, work, size):
        super().__init__(work, "zm-src", NAME, size)
        self.binary = binary
        self.env = no_flush_env(binary)  # lrzsz's flushes made harmless

    def lrzsz_to_lrzsz(self):
        dst = self._fresh("zm-ref")
        line = Line(self.work.path, "zm")
        try:
            sz = peer_on(line.a, ["sz", "-q", NAME], self.src, env=self.env)
            time.sleep(0.2)
            start = time.monotonic()
            rz = peer_on(line.b, ["rz", "-q", "-y"], dst, env=self.env)
            cpu = wait_with_cpu(rz)
            seconds = time.monotonic() - start
            stop(sz, 10)
        finally:
            line.close()
        self._check(dst)
        return seconds, cpu, seconds > STALL_S

    def zek_to_lrzsz(self):
        dst = self._fresh("zm-zr")
        line = Line(self.work.path, "zm")
        try:
            z = Zek(self.binary, line.a, self.src)
            z.type(f"sz {NAME}\r")
            z.expect(b"Sending with ZMODEM")
            time.sleep(0.2)
            start = time.monotonic()
            rz = peer_on(line.b, ["rz", "-q", "-y"], dst, env=self.env)
            cpu = wait_with_cpu(rz)
            seconds = time.monotonic() - start
            z.expect(b"ZMODEM: 1 sent", 60)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, cpu, seconds > STALL_S

    def lrzsz_to_zek(self):
        dst = self._fresh("zm-rz")
        line = Line(self.work.path, "zm")
        try:
            z = Zek(self.binary, line.a, dst)
            sz = peer_on(line.b, ["sz", "-q", NAME], self.src, env=self.env)
            figures = zek_receives(z)
            stop(sz, 10)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return figures

    def zek_to_zek(self):
        dst = self._fresh("zm-zz")
        line = Line(self.work.path, "zm")
        try:
            sender = Zek(self.binary, line.b, self.src)
            receiver = Zek(self.binary, line.a, dst)
            figures = zek_pair(sender, receiver)
        finally:
            line.close()
        self._check(dst)
        return figures


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tcp_peer(port, argv, cwd, env):
    """lrzsz behind socat, listening on the loopback for ZEK's call. socat
    waits only 50 ms after one side ends, not its usual half second, so that
    its exit marks the transfer's end; behind rz it waits not at all, so that
    its exit is rz's whether the caller hangs up (lrzsz's sz) or stays on the
    line (ZEK): nothing rz needs can come after it ends."""
    linger = "0" if argv[0] == "rz" else "0.05"
    p = subprocess.Popen(["socat", "-t", linger, f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                          "EXEC:" + " ".join(argv)], cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    time.sleep(0.2)
    return p


class OtherLines(Transfers):
    """ZEK with lrzsz on ZEK's own pseudo-terminal and over raw TCP."""

    @staticmethod
    def _zek_receives_from(z, sender):
        figures = zek_receives(z)
        stop(sender, 10)
        return figures

    def _leave_and_check(self, z, dst, figures):
        z.expect(b">>")
        z.leave()
        self._check(dst)
        return figures

    def own_pty(self, sending):
        dst = self._fresh("zm-own")
        link = os.path.join(self.work.path, "zm-own-link")
        z = Zek(self.binary, "pty:" + link, self.src if sending else dst)
        wait_for_path(link)
        if sending:
            z.type(f"sz {NAME}\r")
            z.expect(b"Sending with ZMODEM")
            start = time.monotonic()
            seconds = wait_exit(peer_on(link, ["rz", "-q", "-y"], dst, env=self.env), 600)
            seconds -= start
            figures = seconds, None, seconds > STALL_S
            z.expect(b"ZMODEM: 1 sent", 60)
        else:
            sz = peer_on(link, ["sz", "-q", NAME], self.src, env=self.env)
            figures = self._zek_receives_from(z, sz)
        return self._leave_and_check(z, dst, figures)

    def tcp(self, sending):
        dst = self._fresh("zm-tcp")
        port = free_port()
        argv = ["rz", "-q", "-y"] if sending else ["sz", "-q", NAME]
        peer = tcp_peer(port, argv, dst if sending else self.src, self.env)
        z = Zek(self.binary, f"tcp:127.0.0.1:{port},raw", self.src if sending else dst)
        if sending:
            start = time.monotonic()
            z.type(f"sz {NAME}\r")
            seconds = wait_exit(peer, 600) - start
            figures = seconds, None, seconds > STALL_S
            z.expect(b"ZMODEM: 1 sent", 60)
        else:
            figures = self._zek_receives_from(z, peer)
        return self._leave_and_check(z, dst, figures)

    def own_pty_zz(self):
        """ZEK sz on a device path, ZEK rz on its own pseudo-terminal."""
        dst = self._fresh("zm-own-zz")
        link = os.path.join(self.work.path, "zm-own-zz-link")
        receiver = Zek(self.binary, "pty:" + link, dst)
        wait_for_path(link)
        figures = zek_pair(Zek(self.binary, link, self.src), receiver)
        self._check(dst)
        return figures

    def tcp_zz(self):
        """ZEK sz calling over raw TCP, ZEK rz answering on a listening line."""
        dst = self._fresh("zm-tcp-zz")
        port = free_port()
        receiver = Zek(self.binary, f"listen:127.0.0.1:{port},raw", dst)
        receiver.command("set pause 10")
        receiver.type("listen\r")
        receiver.expect(b"Waiting for call")
        sender = Zek(self.binary, f"tcp:127.0.0.1:{port},raw", self.src)
        receiver.expect(b"Call Answered", 30)
        receiver.expect(b">>")
        figures = zek_pair(sender, receiver)
        self._check(dst)
        return figures

    def lrzsz_tcp(self):
        dst = self._fresh("zm-tcp-ref")
        port = free_port()
        rz = tcp_peer(port, ["rz", "-q", "-y"], dst, self.env)
        start = time.monotonic()
        sz = subprocess.Popen(["socat", "-t", "0.05", f"TCP:127.0.0.1:{port}", f"EXEC:sz -q {NAME}"],
                              cwd=self.src, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=self.env)
        seconds = wait_exit(rz, 600) - start
        stop(sz, 10)
        self._check(dst)
        return seconds, None, seconds > STALL_S


def alone(runs, run):
    """Rows without a reference: `runs` runs of one kind."""
    return [run() for _ in range(runs)]


def measure_lines(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = OtherLines(binary, work, size)
    mb = size / 1e6
    label = f"{mib:g} MiB"
    rate = lambda r: mb / r[0]  # noqa: E731
    rows = []
    for key, figure, short, run in (
            ("own zr", f"ZMODEM ZEK sz -> lrzsz rz on ZEK's own pty, {label}",
             "ZMODEM zek -> rz own pty", lambda: t.own_pty(True)),
            ("own rz", f"ZMODEM lrzsz sz -> ZEK rz on ZEK's own pty, {label}",
             "ZMODEM sz -> zek own pty", lambda: t.own_pty(False)),
            ("own zz", f"ZMODEM ZEK sz -> ZEK rz on ZEK's own pty, {label}",
             "ZMODEM zek -> zek own pty", t.own_pty_zz)):
        results = alone(runs, run)
        say(f"  zmodem {key}: " + ", ".join(f"{r[0]:.3f} s" for r in results))
        rows.append({"figure": figure, "unit": "MB/s", "zek": median([rate(r) for r in results]),
                     "peer": None, "peer_name": "-", "better": "higher", "short": short,
                     "runs": len(results), "stalls": (sum(r[2] for r in results), 0)})
    for key, figure, short, run in (
            ("tcp zz", f"ZMODEM ZEK sz -> ZEK rz over TCP, {label}", "ZMODEM zek -> zek TCP",
             t.tcp_zz),
            ("tcp zr", f"ZMODEM ZEK sz -> lrzsz rz over TCP, {label}", "ZMODEM zek -> rz TCP",
             lambda: t.tcp(True)),
            ("tcp rz", f"ZMODEM lrzsz sz -> ZEK rz over TCP, {label}", "ZMODEM sz -> zek TCP",
             lambda: t.tcp(False))):
        pairs = alternate(runs, run, t.lrzsz_tcp)
        for i, (a, b) in enumerate(pairs):
            say(f"  zmodem {key} pair {i + 1}: ZEK {a[0]:.3f} s, sz -> rz {b[0]:.3f} s")
        rows.append(pair_row(pairs, rate, figure=figure, unit="MB/s", peer_name="sz -> rz TCP",
                             better="higher", goal_ratio=1.0, short=short,
                             stalls=stalls(pairs)))
    return rows


SLOW_RATE = 115200


def slow_line(work):
    a, b = os.path.join(work.path, "zslow-a"), os.path.join(work.path, "zslow-b")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relay.py")
    relay = subprocess.Popen([sys.executable, script, str(SLOW_RATE), a, b],
                             stdout=subprocess.PIPE, text=True)
    if relay.stdout.readline().strip() != "ready":
        raise RuntimeError("the relay did not start")
    return relay, a, b


def end_relay(relay):
    relay.send_signal(signal.SIGTERM)
    relay.communicate(timeout=10)


def slow_share(t, zek):
    """The file's bytes per second at 115200 baud, as a share of the line's
    byte rate, from the receiver's start to its end."""
    dst = t._fresh("zm-slow-zek" if zek else "zm-slow-ref")
    relay, a, b = slow_line(t.work)
    try:
        if zek:
            sender = Zek(t.binary, b, t.src)
            receiver = Zek(t.binary, a, dst)
            sender.type(f"sz {NAME}\r")
            sender.expect(b"Sending with ZMODEM")
            time.sleep(0.3)
            start = time.monotonic()
            receiver.type("rz\r")
            seconds = receiver.expect(b"ZMODEM: 1 received", 600) - start
            sender.expect(b"ZMODEM: 1 sent", 60)
            receiver.leave()
            sender.leave()
        else:
            sz = peer_on(b, ["sz", "-q", NAME], t.src, env=t.env)
            time.sleep(0.3)
            start = time.monotonic()
            seconds = wait_exit(peer_on(a, ["rz", "-q", "-y"], dst, env=t.env), 600)
            seconds -= start
            stop(sz, 10)
    finally:
        end_relay(relay)
    t._check(dst)
    return t.size / seconds / (SLOW_RATE / 10)


def measure_slow(binary, work, runs, kib, say):
    t = Transfers(binary, work, int(kib * 1024))
    pairs = alternate(runs, lambda: slow_share(t, True), lambda: slow_share(t, False))
    for i, (a, b) in enumerate(pairs):
        say(f"  zmodem 115200 pair {i + 1}: ZEK {a:.3f}, lrzsz {b:.3f}")
    return [pair_row(pairs, lambda r: r,
                     figure=f"ZMODEM ZEK sz -> ZEK rz at 115200 baud, share of the line, {kib:g} KiB",
                     unit="share", peer_name="sz -> rz", better="higher", goal_abs=0.97,
                     short="ZMODEM 115200 share",
                     note="random data: ZDLE escapes of 7 byte values of 256 cost about 2.7 %")]


def measure(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, work, size)
    mb = size / 1e6
    label = f"{mib:g} MiB"
    rate = lambda r: mb / r[0]  # noqa: E731
    rows, cpu_pairs = [], None
    for key, figure, short, run in (
            ("zz", f"ZMODEM ZEK sz -> ZEK rz, {label}", "ZMODEM zek -> zek", t.zek_to_zek),
            ("zr", f"ZMODEM ZEK sz -> lrzsz rz, {label}", "ZMODEM zek -> rz", t.zek_to_lrzsz),
            ("rz", f"ZMODEM lrzsz sz -> ZEK rz, {label}", "ZMODEM sz -> zek", t.lrzsz_to_zek)):
        pairs = alternate(runs, run, t.lrzsz_to_lrzsz)
        for i, (a, b) in enumerate(pairs):
            say(f"  zmodem {key} pair {i + 1}: ZEK {a[0]:.3f} s, sz -> rz {b[0]:.3f} s")
        rows.append(pair_row(pairs, rate, figure=figure, unit="MB/s", peer_name="sz -> rz",
                             better="higher", goal_ratio=1.0, short=short, stalls=stalls(pairs)))
        if key == "rz":
            cpu_pairs = pairs
    rows.append(pair_row(cpu_pairs, lambda r: 1000 * r[1] / mib,
                         figure="ZMODEM receiver CPU per MiB, ZEK rz (from sz) beside lrzsz rz",
                         unit="ms", peer_name="rz", better="lower", short="ZMODEM rz CPU/MiB"))
    return rows
