"""ZMODEM throughput: one file of random bytes moved over a line of two
pseudo-terminals joined by socat, by ZEK and lrzsz in every pairing, beside
lrzsz sz to lrzsz rz. Each transfer is timed from the start of the receiver
(the sender is already waiting for its ZRINIT) to the receiver's end: rz's
exit, or ZEK's summary line. Beside the rates, the receiver's CPU time per
MiB: ZEK's rz beside lrzsz's rz."""
import os, resource, time

from harness import Line, Zek, median, peer_on, proc_figures

NAME = "payload.bin"


def same_file(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def wait_with_cpu(process):
    """Waits for a peer; its CPU seconds (user and system)."""
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime


class Transfers:
    def __init__(self, binary, work, size):
        self.binary, self.work, self.size = binary, work, size
        self.src = work.sub("zm-src")
        with open(os.path.join(self.src, NAME), "wb") as f:
            f.write(os.urandom(size))

    def _fresh(self, name):
        where = self.work.sub(name)
        target = os.path.join(where, NAME)
        if os.path.exists(target):
            os.unlink(target)
        return where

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
        return seconds, cpu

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
        return seconds, cpu

    def lrzsz_to_zek(self):
        dst = self._fresh("zm-rz")
        line = Line(self.work.path, "zm")
        try:
            z = Zek(self.binary, line.a, dst)
            sz = peer_on(line.b, ["sz", "-q", NAME], self.src)
            time.sleep(0.2)
            cpu_before = proc_figures(z.pid)[0]
            start = time.monotonic()
            z.type("rz\r")
            seconds = z.expect(b"ZMODEM: 1 received", 600) - start
            cpu = proc_figures(z.pid)[0] - cpu_before
            sz.wait(10)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, cpu

    def zek_to_zek(self):
        dst = self._fresh("zm-zz")
        line = Line(self.work.path, "zm")
        try:
            sender = Zek(self.binary, line.b, self.src)
            receiver = Zek(self.binary, line.a, dst)
            sender.type(f"sz {NAME}\r")
            sender.expect(b"Sending with ZMODEM")
            time.sleep(0.2)
            cpu_before = proc_figures(receiver.pid)[0]
            start = time.monotonic()
            receiver.type("rz\r")
            seconds = receiver.expect(b"ZMODEM: 1 received", 600) - start
            cpu = proc_figures(receiver.pid)[0] - cpu_before
            sender.expect(b"ZMODEM: 1 sent", 60)
            receiver.expect(b">>")
            sender.expect(b">>")
            receiver.leave()
            sender.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, cpu


def measure(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, work, size)
    kinds = {"ref": t.lrzsz_to_lrzsz, "zr": t.zek_to_lrzsz, "rz": t.lrzsz_to_zek,
             "zz": t.zek_to_zek}
    rows = {k: [] for k in kinds}
    for r in range(runs):
        for k, transfer in kinds.items():
            rows[k].append(transfer())
        say(f"  zmodem run {r + 1}: " +
            ", ".join(f"{k} {v[-1][0]:.3f} s" for k, v in rows.items()))
    mb = size / 1e6
    rate = lambda key: mb / median([s for s, _ in rows[key]])
    cpu_ms = lambda key: 1000 * median([c for _, c in rows[key]]) / mib
    ref = rate("ref")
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
         "short": "ZMODEM sz -> zek"},
        {"figure": f"ZMODEM receiver CPU per MiB, ZEK rz (from sz) beside lrzsz rz", "unit": "ms",
         "zek": cpu_ms("rz"), "peer": cpu_ms("ref"), "peer_name": "rz", "better": "lower",
         "short": "ZMODEM rz CPU/MiB",
         "note": f"ZEK rz from ZEK sz: {cpu_ms('zz'):.1f} ms"},
    ]
