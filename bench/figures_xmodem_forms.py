"""XMODEM-CRC, XMODEM-1K and YMODEM throughput: one file of random bytes
moved over a line of two pseudo-terminals joined by socat, by ZEK and lrzsz,
beside lrzsz with lrzsz in the same form on the same kind of line in the same
run. Each transfer is timed from the start of the side started second (the
other is already waiting) to the receiver's end: the lrzsz receiver's exit,
or ZEK's "Transfer complete" / "End of BATCH". As in figures_xmodem, the ACK
that an lrzsz receiver's flush discards as it leaves is given in its place.

Rows: 128-byte CRC blocks and 1K CRC blocks in each direction against lrzsz
(sx -k / rx -c), ZEK's YMODEM batch to lrzsz rb beside sb to rb, and ZEK to
ZEK with 1K CRC blocks beside ZEK's own 128-byte checksum form (goal 6 x)."""
import os, select, time

from figures_xmodem import (NAME, SENDER_PAUSE, GrowthWatch, Transfers, answer_lost_ack,
                            same_file, steady)
from harness import Line, Zek, median, peer_on, raw_open, stop

def answer_lost_end(path, seconds):
    """After rb has left: answers ZEK's end-of-batch name block (block 0, the
    one after the file) with the ACK that rb's flush discarded."""
    fd = raw_open(path)
    end, seen = time.monotonic() + seconds, b""
    try:
        while time.monotonic() < end:
            if not select.select([fd], [], [], 0.1)[0]:
                continue
            seen += os.read(fd, 4096)
            if b"\x01\x00\xff" in seen and len(seen) >= seen.index(b"\x01\x00\xff") + 133:
                os.write(fd, bytes([0x06]))
                return
    finally:
        os.close(fd)


class Forms(Transfers):
    """The transfers of figures_xmodem, and those of the other forms."""

    def _check(self, where, exact=False):
        a, b = os.path.join(self.src, NAME), os.path.join(where, NAME)
        if not same_file(a, b, self.size) or (exact and os.path.getsize(b) != self.size):
            raise RuntimeError(f"the file received in {where} differs from the one sent")

    def lrzsz_pair(self, send, receive, exact=False):
        """lrzsz sender `send` to lrzsz receiver `receive`, the sender first."""
        dst = self._fresh("xf-ref")
        line = Line(self.work.path, "xf")
        try:
            sender = peer_on(line.a, send + [NAME], self.src)
            time.sleep(0.2)
            start = time.monotonic()
            receiver = peer_on(line.b, receive if exact else receive + [NAME], dst)
            watch = GrowthWatch(os.path.join(dst, NAME))
            receiver.wait()
            seconds = time.monotonic() - start
            stalled = watch.stalled()
            stop(sender)
        finally:
            line.close()
        self._check(dst, exact)
        return seconds, stalled

    def zek_sends(self, settings, command, receive, done, exact=False):
        """ZEK sends with `command` under `settings` to the lrzsz receiver."""
        dst = self._fresh("xf-zr")
        line = Line(self.work.path, "xf")
        try:
            z = Zek(self.binary, line.a, self.src, pause=SENDER_PAUSE)
            for s in settings:
                z.command(s)
            z.type(f"{command} {NAME}\r")
            z.expect(b"Waiting to send")
            start = time.monotonic()
            receiver = peer_on(line.b, receive if exact else receive + [NAME], dst)
            watch = GrowthWatch(os.path.join(dst, NAME))
            receiver.wait()
            seconds = time.monotonic() - start
            stalled = watch.stalled()
            # What the receiver's flush discarded as it left.
            if command == "sb":
                answer_lost_end(line.b, 3 * SENDER_PAUSE / 115)
            else:
                answer_lost_ack(line.b, 3 * SENDER_PAUSE / 115)
            z.expect(done, 60)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst, exact)
        return seconds, stalled


def measure(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    f = Forms(binary, work, size)
    kinds = {
        "ref_crc": lambda: f.lrzsz_pair(["sx", "-q"], ["rx", "-q", "-c"]),
        "zr_crc": lambda: f.zek_sends(["set block 128"], "sn", ["rx", "-q", "-c"],
                                      b"Transfer complete"),
        "rz_crc": lambda: f.lrzsz_to_zek(["sx", "-q"], ["set crc on"]),
        "ref_1k": lambda: f.lrzsz_pair(["sx", "-q", "-k"], ["rx", "-q", "-c"]),
        "zr_1k": lambda: f.zek_sends(["set block 1k"], "sn", ["rx", "-q", "-c"],
                                     b"Transfer complete"),
        "rz_1k": lambda: f.lrzsz_to_zek(["sx", "-q", "-k"], ["set crc on"]),
        "ref_y": lambda: f.lrzsz_pair(["sb", "-q"], ["rb", "-q"], exact=True),
        "zr_y": lambda: f.zek_sends([], "sb", ["rb", "-q"], b"End of BATCH", exact=True),
        "zz_sum": lambda: f.zek_to_zek([], []),
        "zz_1k": lambda: f.zek_to_zek(["set block 1k"], ["set crc on"]),
    }
    rows = {k: [] for k in kinds}
    for r in range(runs):
        for k, transfer in kinds.items():
            rows[k].append(transfer())
        say(f"  xmodem forms run {r + 1}: " +
            ", ".join(f"{k} {v[-1][0]:.2f} s{' (stalled)' if v[-1][1] else ''}"
                      for k, v in rows.items()))
    mb = size / 1e6
    rate = lambda key: mb / median(steady(rows[key]))
    label = f"{mib:g} MiB"

    def row(figure, zek, peer, peer_name, short, goal=1.0):
        return {"figure": f"{figure}, {label}", "unit": "MB/s", "zek": rate(zek),
                "peer": rate(peer), "peer_name": peer_name, "better": "higher",
                "goal_ratio": goal, "short": short}

    return [
        row("XMODEM-CRC ZEK sn -> lrzsz rx -c", "zr_crc", "ref_crc", "sx -> rx -c",
            "CRC zek -> rx -c"),
        row("XMODEM-CRC lrzsz sx -> ZEK rn (crc on)", "rz_crc", "ref_crc", "sx -> rx -c",
            "CRC sx -> zek"),
        row("XMODEM-1K ZEK sn (block 1k) -> lrzsz rx -c", "zr_1k", "ref_1k", "sx -k -> rx -c",
            "1K zek -> rx -c"),
        row("XMODEM-1K lrzsz sx -k -> ZEK rn (crc on)", "rz_1k", "ref_1k", "sx -k -> rx -c",
            "1K sx -k -> zek"),
        row("YMODEM ZEK sb -> lrzsz rb", "zr_y", "ref_y", "sb -> rb", "YMODEM zek -> rb"),
        row("XMODEM-1K ZEK -> ZEK beside ZEK's 128-byte checksum form", "zz_1k", "zz_sum",
            "ZEK -> ZEK checksum", "1K zek -> zek vs sum", goal=6.0),
    ]
