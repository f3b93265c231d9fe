"""Kermit throughput: one file of random bytes moved over a line of two
pseudo-terminals joined by socat, ZEK's sk into C-Kermit's receive and
C-Kermit's send into ZEK's rk, each beside C-Kermit to C-Kermit on the same
line, in alternating pairs (pairs.py). Each transfer is timed from the start of the
second side to the end of the receiver (C-Kermit's exit, or ZEK's summary
line), with blocking waits; every received file is compared with the one
sent. Then at 115200 baud through the relay of relay.py, the share of the
line's byte rate that the file's bytes get, ZEK to ZEK."""
import os, subprocess, time

from figures_zmodem import end_relay, slow_line
from harness import Line, Payload, Zek, median
from pairs import alternate, pair_row

NAME = "payload.bin"
# C-Kermit as the partners' recipe drives it, with the longest packets and
# the widest window it offers: the same on both sides of every pairing.
CK_COMMON = ("set carrier-watch off,set flow none,set file type binary,"
             "set file names literal,set window 31,set receive packet-length 9024,"
             "set send packet-length 9024")


def ckermit(device, action, cwd):
    """C-Kermit on `device` doing `action` (send NAME or receive), then exit."""
    return subprocess.Popen(["kermit", "-Y", "-l", device, "-b", "115200", "-C",
                             f"{CK_COMMON},{action},exit"], cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def finished(process, what, seconds=600):
    if process.wait(seconds) != 0:
        raise RuntimeError(f"{what} ended with status {process.returncode}")


class Transfers(Payload):
    def __init__(self, binary, work, size):
        super().__init__(work, "k-src", NAME, size)
        self.binary = binary

    def reference(self):
        """C-Kermit's send into C-Kermit's receive."""
        dst = self._fresh("k-ref")
        line = Line(self.work.path, "k")
        try:
            receiver = ckermit(line.a, "receive", dst)
            time.sleep(0.5)
            start = time.monotonic()
            sender = ckermit(line.b, f"send {NAME}", self.src)
            finished(receiver, "C-Kermit's receive")
            seconds = time.monotonic() - start
            finished(sender, "C-Kermit's send", 30)
        finally:
            line.close()
        self._check(dst)
        return (seconds,)

    def zek_sends(self):
        """ZEK's sk into C-Kermit's receive."""
        dst = self._fresh("k-sk")
        line = Line(self.work.path, "k")
        try:
            z = Zek(self.binary, line.a, self.src)
            receiver = ckermit(line.b, "receive", dst)
            time.sleep(0.5)
            start = time.monotonic()
            z.type(f"sk {NAME}\r")
            finished(receiver, "C-Kermit's receive")
            seconds = time.monotonic() - start
            z.expect(b"Kermit: 1 sent", 60)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return (seconds,)

    def zek_receives(self):
        """C-Kermit's send into ZEK's rk."""
        dst = self._fresh("k-rk")
        line = Line(self.work.path, "k")
        try:
            z = Zek(self.binary, line.a, dst)
            z.type("rk\r")
            z.expect(b"Receiving with Kermit")
            start = time.monotonic()
            sender = ckermit(line.b, f"send {NAME}", self.src)
            seconds = z.expect(b"Kermit: 1 received", 600) - start
            finished(sender, "C-Kermit's send", 30)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return (seconds,)


SLOW_RATE = 115200


def slow_share(t, prefix):
    """ZEK's sk into ZEK's rk at 115200 baud, the sender's `set kprefix`
    as given: the file's bytes per second as a share of the line's byte
    rate, from the sender's start to the receiver's summary."""
    dst = t._fresh("k-slow")
    relay, a, b = slow_line(t.work)
    try:
        receiver = Zek(t.binary, a, dst)
        sender = Zek(t.binary, b, t.src)
        sender.command(f"set kprefix {prefix}")
        receiver.type("rk\r")
        receiver.expect(b"Receiving with Kermit")
        time.sleep(0.3)
        start = time.monotonic()
        sender.type(f"sk {NAME}\r")
        seconds = receiver.expect(b"Kermit: 1 received", 600) - start
        sender.expect(b"Kermit: 1 sent", 60)
        receiver.leave()
        sender.leave()
    finally:
        end_relay(relay)
    t._check(dst)
    return t.size / seconds / (SLOW_RATE / 10)


def measure(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, work, size)
    mb = size / 1e6
    rate = lambda result: mb / result[0]
    label = f"{mib:g} MiB"
    sends = alternate(runs, t.zek_sends, t.reference, say, "kermit sk")
    receives = alternate(runs, t.zek_receives, t.reference, say, "kermit rk")
    return [
        pair_row(sends, rate, figure=f"Kermit ZEK sk -> C-Kermit receive, {label}", unit="MB/s",
                 peer_name="C-Kermit send -> receive", better="higher", goal_ratio=1.0,
                 short="Kermit zek -> kermit"),
        pair_row(receives, rate, figure=f"Kermit C-Kermit send -> ZEK rk, {label}", unit="MB/s",
                 peer_name="C-Kermit send -> receive", better="higher", goal_ratio=1.0,
                 short="Kermit kermit -> zek"),
    ]


def measure_slow(binary, work, runs, kib, say):
    t = Transfers(binary, work, int(kib * 1024))
    shares = {"all": [], "cautious": []}
    for r in range(runs):
        for prefix, got in shares.items():
            got.append(slow_share(t, prefix))
        say(f"  kermit 115200 run {r + 1}: " +
            ", ".join(f"kprefix {p} {v[-1]:.3f}" for p, v in shares.items()))
    label = f"{kib:g} KiB"
    return [
        {"figure": f"Kermit ZEK sk -> ZEK rk at 115200 baud, share of the line, {label}",
         "unit": "share", "zek": median(shares["all"]), "peer": None, "peer_name": "-",
         "better": "higher", "short": "Kermit 115200 share",
         "note": "every control prefixed (the default): random data needs about a quarter more"},
        {"figure": f"Kermit ZEK sk -> ZEK rk at 115200 baud, kprefix cautious, {label}",
         "unit": "share", "zek": median(shares["cautious"]), "peer": None, "peer_name": "-",
         "better": "higher", "goal_abs": 0.90, "short": "Kermit 115200 cautious",
         "note": "12 of 256 byte values prefixed"},
    ]
