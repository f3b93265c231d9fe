"""Terminal mode under a flood: text written on the far end of a line (two
pseudo-terminals joined by socat) as fast as it goes, and the time until the
program has shown all of it on its screen: a pseudo-terminal read by a
small C reader (bench_screen_reader) that throws the bytes away and counts
them, so the ceiling is the kernel's; the count is checked against what was
sent. ZEK runs in alternating pairs with each of picocom, tio and cat (the
ceiling of the method), all on the same kind of line and the same text.

Then the flood captured: ZEK in xon mode with a 65535-byte buffer, the far
end honouring XOFF and XON, and the capture file compared with what was sent;
beside picocom writing its log file, fed by the same XOFF-honouring writer."""
import os, signal, time

from harness import Line, Screen, Zek, raw_open, write_honouring_xoff, write_plain
from pairs import alternate, pair_row

MARKER = b"END-OF-FLOOD"
LEAVE_TERM = b"\x1f\x1f"     # the stop key twice
LEAVE_PICOCOM = b"\x01\x18"  # Ctrl-A Ctrl-X
LEAVE_TIO = b"\x14q"         # Ctrl-T q


def flood(size):
    line = b"".join(b"%07d the quick brown fox jumps over the lazy dog 0123456789\r\n" % i
                    for i in range(1000))
    return (line * (size // len(line) + 1))[:size] + b"\r\n" + MARKER


def timed_flood(screen, reader, far_path, data, writer=write_plain):
    """A run of the flood: MB/s from the first byte written until the marker
    is shown, and whether the screen showed exactly the bytes sent."""
    far = raw_open(far_path)
    try:
        seconds, count = screen.read_flood(reader, MARKER, lambda: writer(far, data))
    finally:
        os.close(far)
    return {"rate": len(data) / seconds / 1e6, "exact": count == len(data), "count": count}


class Floods:
    def __init__(self, binary, reader, work, size):
        self.binary, self.reader, self.work = binary, reader, work
        self.data = flood(size)

    def zek(self):
        line = Line(self.work.path, "flood")
        try:
            z = Zek(self.binary, line.a, self.work.sub("flood-zek"))
            z.type("term\r")
            z.expect(b"to Quit")
            result = timed_flood(z, self.reader, line.b, self.data)
            z.type(LEAVE_TERM)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        return result

    def peer(self, argv, ready, leave, data, writer=write_plain):
        line = Line(self.work.path, "flood")
        try:
            p = Screen(argv + [line.a], cwd=self.work.sub("flood-peer"))
            if ready:
                p.expect(ready, 20)
            else:
                time.sleep(1.0)
            result = timed_flood(p, self.reader, line.b, data, writer)
            if leave:
                p.type(leave)
            else:
                os.kill(p.pid, signal.SIGTERM)
            p.finish(5)
        finally:
            line.close()
        return result

    def picocom(self):
        return self.peer(["picocom", "--noreset", "--nolock"], b"Terminal ready", LEAVE_PICOCOM,
                         self.data)

    def picocom_log(self):
        log = os.path.join(self.work.sub("flood-peer"), "picocom.log")
        if os.path.exists(log):
            os.unlink(log)
        # The same writer as ZEK's capture gets, which honours an XOFF that
        # picocom never sends: one method for both.
        counts = {"xoff": 0}
        result = self.peer(["picocom", "--noreset", "--nolock", "--logfile", log],
                           b"Terminal ready", LEAVE_PICOCOM, self.data,
                           lambda fd, d: write_honouring_xoff(fd, d, counts))
        with open(log, "rb") as f:
            result["equal"] = f.read() == self.data
        return result

    def tio(self):
        return self.peer(["tio"], b"Connected", LEAVE_TIO, self.data)

    def cat(self):
        # Its terminal raw, as the others make theirs: LF is not turned into CR LF.
        return self.peer(["sh", "-c", 'stty raw -echo && exec cat "$0"'], None, None,
                         self.data)

    def zek_capture(self):
        where = self.work.sub("flood-cap")
        capture = os.path.join(where, "flood.cap")
        if os.path.exists(capture):
            os.unlink(capture)
        line = Line(self.work.path, "flood")
        counts = {"xoff": 0}
        try:
            z = Zek(self.binary, line.a, where)
            z.type("cap 65535; cap xon; cap open flood.cap; cap on; term\r")
            z.expect(b"to Quit")
            result = timed_flood(z, self.reader, line.b, self.data,
                                 lambda fd, d: write_honouring_xoff(fd, d, counts))
            z.type(LEAVE_TERM)
            z.expect(b">>")
            z.type("cap close\r")  # the buffer may be empty: saved after the last XOFF
            if z.expect_any([b"Y/N ? ", b">>"])[1] != b">>":
                z.type("y")
                z.expect(b">>")
            z.leave()
        finally:
            line.close()
        with open(capture, "rb") as f:
            result["equal"] = f.read() == self.data
        result["xoff"] = counts["xoff"]
        return result


def measure(binary, reader, work, runs, megabytes, say):
    f = Floods(binary, reader, work, int(megabytes * 1e6))
    show = lambda r: (f"{r['rate']:.1f} MB/s" + ("" if r["exact"] else f" ({r['count']} bytes shown)")
                      + ("" if r.get("equal", True) else " FILE DIFFERS"))

    def paired(name, zek, peer):
        pairs = alternate(runs, zek, peer)
        for i, (a, b) in enumerate(pairs):
            say(f"  {name} pair {i + 1}: ZEK {show(a)}, peer {show(b)}")
        return pairs

    mb = f"{len(f.data) / 1e6:.0f} MB"
    rate = lambda r: r["rate"]
    inexact = lambda pairs: (sum(not a["exact"] for a, _ in pairs),
                             sum(not b["exact"] for _, b in pairs))
    rows = []
    for name, peer, goal in (("picocom", f.picocom, 3.0), ("cat (ceiling)", f.cat, 0.8),
                             ("tio", f.tio, None)):
        pairs = paired(f"flood vs {name.split()[0]}", f.zek, peer)
        row = pair_row(pairs, rate, figure=f"terminal mode shows {mb}", unit="MB/s",
                       peer_name=name, short=f"term vs {name.split()[0]}", better="higher",
                       note="screen byte count off in %d/%d runs (ZEK/peer)" % inexact(pairs))
        if goal:
            row["goal_ratio"] = goal
        rows.append(row)
    pairs = paired("capture vs log", f.zek_capture, f.picocom_log)
    rows.append(pair_row(pairs, rate, figure=f"capture of {mb}, xon mode vs log", unit="MB/s",
                         peer_name="picocom --logfile", short="capture vs log", better="higher",
                         goal_ratio=1.0,
                         note="%d XOFF a run; bound: a 5 ms quiet wait before each 65 KB save"
                         % pairs[0][0]["xoff"]))
    lost = lambda side: sum(not p[side]["equal"] for p in pairs)
    rows.append({"figure": f"capture of {mb}: runs whose file differs from what was sent",
                 "unit": "runs", "zek": lost(0), "peer": lost(1), "peer_name": "picocom --logfile",
                 "better": "lower", "goal_abs": 0, "runs": len(pairs)})
    return rows
