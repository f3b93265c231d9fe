"""ZMODEM throughput: one file of random bytes moved over a line of two
pseudo-terminals joined by socat, by ZEK and lrzsz in every pairing, beside
lrzsz sz to lrzsz rz. Each transfer is timed from the start of the receiver
(the sender is already waiting for its ZRINIT) to the receiver's end: rz's
exit, or ZEK's summary line. Beside the rates, the receiver's CPU time per
MiB: ZEK's rz beside lrzsz's rz. Then ZEK with lrzsz on ZEK's own
pseudo-terminal line and over TCP on the loopback, beside the same
reference, and ZEK to ZEK on both; and at 115200 baud through the relay of relay.py, the share of
the line's byte rate that a file's bytes get, ZEK to ZEK beside lrzsz to
lrzsz."""
import os, signal, socket, subprocess, sys, time

from harness import (Line, Zek, fresh_dir, median, peer_on, proc_figures, run_rounds,
                     same_file, wait_for_path)

NAME = "payload.bin"


def wait_with_cpu(process):
    """Waits for a peer; its CPU seconds (user and system)."""
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime


# lrzsz's sz ends by writing "OO", waiting for it to leave and then
# flushing its line; on a pseudo-terminal the flush can throw the "OO" away
# before the far end has read it. lrzsz's rz then waits 30 s for it, ZEK's rz
# half a second. Such runs are counted and left out of the medians.
REF_LOST_OO_S = 5  # an lrzsz rz run this long waited for a lost "OO"
ZEK_LOST_OO_S = 0.4  # ZEK's rz this long between its file's line and its summary


def zek_receives(z):
    """Starts ZEK's rz with the sender waiting; seconds to its summary, its
    CPU seconds meanwhile, and whether it waited for an "OO" that was lost."""
    time.sleep(0.2)
    cpu_before = proc_figures(z.pid)[0]
    start = time.monotonic()
    z.type("rz\r")
    file_done = z.expect(b"' received:", 600)
    seconds = z.expect(b"ZMODEM: 1 received", 60) - start
    lost = seconds - (file_done - start) > ZEK_LOST_OO_S
    return seconds, proc_figures(z.pid)[0] - cpu_before, lost


def kept(runs):
    """The runs (seconds, cpu, lost) that did not wait for a lost "OO"; all
    of them if every one did."""
    return [r for r in runs if not r[2]] or runs


def lost_note(runs):
    n = sum(1 for r in runs if r[2])
    return f"{n} of {len(runs)} runs left out: sz's OO lost" if n else ""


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


class Transfers:
    def __init__(self, binary, work, size):
        self.binary, self.work, self.size = binary, work, size
        self.src = work.sub("zm-src")
        with open(os.path.join(self.src, NAME), "wb") as f:
            f.write(os.urandom(size))

    def _fresh(self, name):
        return fresh_dir(self.work, name, NAME)

    def _check(self, where):
        if not same_file(os.path.join(self.src, NAME), os.path.join(where, NAME)):
            raise RuntimeError(f"the file received in {where} differs from the one sent")

    def lrzsz_to_lrzsz(self):
        dst = self._fresh("zm-ref")
        line = Line(self.work.path, "zm")
        try:
            sz = peer_on(line.a, ["sz", "-q", NAME], self.src)
            time.sleep(0.2)
            start = time.monotonic()
            rz = peer_on(line.b, ["rz", "-q", "-y"], dst)
            cpu = wait_with_cpu(rz)
            seconds = time.monotonic() - start
            sz.wait(10)
        finally:
            line.close()
        self._check(dst)
        return seconds, cpu, seconds > REF_LOST_OO_S

    def zek_to_lrzsz(self):
        dst = self._fresh("zm-zr")
        line = Line(self.work.path, "zm")
        try:
            z = Zek(self.binary, line.a, self.src)
            z.type(f"sz {NAME}\r")
            z.expect(b"Sending with ZMODEM")
            time.sleep(0.2)
            start = time.monotonic()
            rz = peer_on(line.b, ["rz", "-q", "-y"], dst)
            cpu = wait_with_cpu(rz)
            seconds = time.monotonic() - start
            z.expect(b"ZMODEM: 1 sent", 60)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, cpu, False

    def lrzsz_to_zek(self):
        dst = self._fresh("zm-rz")
        line = Line(self.work.path, "zm")
        try:
            z = Zek(self.binary, line.a, dst)
            sz = peer_on(line.b, ["sz", "-q", NAME], self.src)
            figures = zek_receives(z)
            sz.wait(10)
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


def tcp_peer(port, argv, cwd):
    """lrzsz behind socat, listening on the loopback for ZEK's call. socat
    waits only 50 ms after one side ends, not its usual half second, so that
    its exit marks the transfer's end; behind rz it waits not at all, so that
    its exit is rz's whether the caller hangs up (lrzsz's sz) or stays on the
    line (ZEK): nothing rz needs can come after it ends."""
    linger = "0" if argv[0] == "rz" else "0.05"
    p = subprocess.Popen(["socat", "-t", linger, f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                          "EXEC:" + " ".join(argv)], cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    return p


class OtherLines(Transfers):
    """ZEK with lrzsz on ZEK's own pseudo-terminal and over raw TCP."""

    @staticmethod
    def _zek_receives_from(z, sender):
        figures = zek_receives(z)
        sender.wait(10)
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
            peer_on(link, ["rz", "-q", "-y"], dst).wait()
            figures = time.monotonic() - start, None, False
            z.expect(b"ZMODEM: 1 sent", 60)
        else:
            figures = self._zek_receives_from(z, peer_on(link, ["sz", "-q", NAME], self.src))
        return self._leave_and_check(z, dst, figures)

    def tcp(self, sending):
        dst = self._fresh("zm-tcp")
        port = free_port()
        argv = ["rz", "-q", "-y"] if sending else ["sz", "-q", NAME]
        peer = tcp_peer(port, argv, dst if sending else self.src)
        z = Zek(self.binary, f"tcp:127.0.0.1:{port},raw", self.src if sending else dst)
        if sending:
            start = time.monotonic()
            z.type(f"sz {NAME}\r")
            peer.wait(600)
            figures = time.monotonic() - start, None, False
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
        rz = tcp_peer(port, ["rz", "-q", "-y"], dst)
        start = time.monotonic()
        sz = subprocess.Popen(["socat", "-t", "0.05", f"TCP:127.0.0.1:{port}", f"EXEC:sz -q {NAME}"],
                              cwd=self.src, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rz.wait(600)
        seconds = time.monotonic() - start
        sz.wait(10)
        self._check(dst)
        return seconds, None, seconds > REF_LOST_OO_S


def measure_lines(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = OtherLines(binary, work, size)
    kinds = {"own zr": lambda: t.own_pty(True), "own rz": lambda: t.own_pty(False),
             "tcp ref": t.lrzsz_tcp, "tcp zr": lambda: t.tcp(True),
             "tcp rz": lambda: t.tcp(False), "own zz": t.own_pty_zz, "tcp zz": t.tcp_zz}
    rows = run_rounds(kinds, runs, say, "zmodem lines")
    mb = size / 1e6
    rate = lambda key: mb / median([r[0] for r in kept(rows[key])])
    label = f"{mib:g} MiB"
    return [
        {"figure": f"ZMODEM ZEK sz -> lrzsz rz on ZEK's own pty, {label}", "unit": "MB/s",
         "zek": rate("own zr"), "peer": None, "peer_name": "-", "better": "higher",
         "short": "ZMODEM zek -> rz own pty"},
        {"figure": f"ZMODEM lrzsz sz -> ZEK rz on ZEK's own pty, {label}", "unit": "MB/s",
         "zek": rate("own rz"), "peer": None, "peer_name": "-", "better": "higher",
         "short": "ZMODEM sz -> zek own pty", "note": lost_note(rows["own rz"])},
        {"figure": f"ZMODEM ZEK sz -> ZEK rz on ZEK's own pty, {label}", "unit": "MB/s",
         "zek": rate("own zz"), "peer": None, "peer_name": "-", "better": "higher",
         "short": "ZMODEM zek -> zek own pty"},
        {"figure": f"ZMODEM ZEK sz -> ZEK rz over TCP, {label}", "unit": "MB/s",
         "zek": rate("tcp zz"), "peer": rate("tcp ref"), "peer_name": "sz -> rz TCP",
         "better": "higher", "goal_ratio": 1.0, "short": "ZMODEM zek -> zek TCP",
         "note": "aim: 1.2 x sz -> rz"},
        {"figure": f"ZMODEM ZEK sz -> lrzsz rz over TCP, {label}", "unit": "MB/s",
         "zek": rate("tcp zr"), "peer": rate("tcp ref"), "peer_name": "sz -> rz TCP",
         "better": "higher", "goal_ratio": 1.0, "short": "ZMODEM zek -> rz TCP"},
        {"figure": f"ZMODEM lrzsz sz -> ZEK rz over TCP, {label}", "unit": "MB/s",
         "zek": rate("tcp rz"), "peer": rate("tcp ref"), "peer_name": "sz -> rz TCP",
         "better": "higher", "goal_ratio": 1.0, "short": "ZMODEM sz -> zek TCP",
         "note": lost_note(rows["tcp rz"])},
    ]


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
            sz = peer_on(b, ["sz", "-q", NAME], t.src)
            time.sleep(0.3)
            start = time.monotonic()
            peer_on(a, ["rz", "-q", "-y"], dst).wait(600)
            seconds = time.monotonic() - start
            sz.wait(10)
    finally:
        end_relay(relay)
    t._check(dst)
    return t.size / seconds / (SLOW_RATE / 10)


def measure_slow(binary, work, runs, kib, say):
    t = Transfers(binary, work, int(kib * 1024))
    zek, ref = [], []
    for r in range(runs):
        zek.append(slow_share(t, True))
        ref.append(slow_share(t, False))
        say(f"  zmodem 115200 run {r + 1}: ZEK {zek[-1]:.3f}, lrzsz {ref[-1]:.3f}")
    return [{"figure": f"ZMODEM ZEK sz -> ZEK rz at 115200 baud, share of the line, {kib:g} KiB",
             "unit": "share", "zek": median(zek), "peer": median(ref), "peer_name": "sz -> rz",
             "better": "higher", "goal_abs": 0.97, "short": "ZMODEM 115200 share",
             "note": "random data: ZDLE escapes of 7 byte values of 256 cost about 2.7 %"}]


def measure(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, work, size)
    kinds = {"ref": t.lrzsz_to_lrzsz, "zr": t.zek_to_lrzsz, "rz": t.lrzsz_to_zek,
             "zz": t.zek_to_zek}
    rows = run_rounds(kinds, runs, say, "zmodem")
    mb = size / 1e6
    rate = lambda key: mb / median([r[0] for r in kept(rows[key])])
    cpu_ms = lambda key: 1000 * median([r[1] for r in kept(rows[key])]) / mib
    ref = rate("ref")
    ref_lost = lost_note(rows["ref"])
    label = f"{mib:g} MiB"
    return [
        {"figure": f"ZMODEM ZEK sz -> ZEK rz, {label}", "unit": "MB/s", "zek": rate("zz"),
         "peer": ref, "peer_name": "sz -> rz", "better": "higher", "goal_ratio": 1.0,
         "short": "ZMODEM zek -> zek", "note": "aim: 1.2 x sz -> rz"},
        {"figure": f"ZMODEM ZEK sz -> lrzsz rz, {label}", "unit": "MB/s", "zek": rate("zr"),
         "peer": ref, "peer_name": "sz -> rz", "better": "higher", "goal_ratio": 1.0,
         "short": "ZMODEM zek -> rz"},
        {"figure": f"ZMODEM lrzsz sz -> ZEK rz, {label}", "unit": "MB/s", "zek": rate("rz"),
         "peer": ref, "peer_name": "sz -> rz", "better": "higher", "goal_ratio": 1.0,
         "short": "ZMODEM sz -> zek",
         "note": "; ".join(filter(None, [lost_note(rows["rz"]),
                                         ref_lost and "sz -> rz: " + ref_lost]))},
        {"figure": "ZMODEM receiver CPU per MiB, ZEK rz (from sz) beside lrzsz rz", "unit": "ms",
         "zek": cpu_ms("rz"), "peer": cpu_ms("ref"), "peer_name": "rz", "better": "lower",
         "short": "ZMODEM rz CPU/MiB",
         "note": f"ZEK rz from ZEK sz: {cpu_ms('zz'):.1f} ms"},
    ]
