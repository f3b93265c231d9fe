"""Terminal mode under a flood: text written on the far end of a line (two
pseudo-terminals joined by socat) as fast as it goes, and the time until the
program has shown all of it on its screen, a pseudo-terminal whose reader
throws away what it reads. ZEK, picocom, tio and cat (the ceiling of the
method) read the same kind of line. tio writes one byte at a time to its
screen, so it gets a tenth of the text.

Then the flood captured: ZEK in xon mode with a 65535-byte buffer, the far
end honouring XOFF and XON, and the capture file compared with what was sent;
beside picocom writing its log file, without flow control."""
import os, select, threading, time

from harness import Line, Screen, Zek, median, raw_open

MARKER = b"END-OF-FLOOD"
XOFF, XON = 0x13, 0x11
LEAVE_TERM = b"\x1f\x1f"     # the stop key twice
LEAVE_PICOCOM = b"\x01\x18"  # Ctrl-A Ctrl-X
LEAVE_TIO = b"\x14q"         # Ctrl-T q


def flood(size):
    line = b"".join(b"%07d the quick brown fox jumps over the lazy dog 0123456789\r\n" % i
                    for i in range(1000))
    return (line * (size // len(line) + 1))[:size] + b"\r\n" + MARKER


def write_plain(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view[:1 << 16]):]


def write_honouring_xoff(fd, data, counts):
    """Writes in small pieces; after an XOFF from the program, waits for its XON."""
    view, stopped = memoryview(data), False
    while view:
        if select.select([fd], [], [], 0.1 if stopped else 0)[0]:
            for b in os.read(fd, 256):
                if b == XOFF:
                    stopped = True
                    counts["xoff"] += 1
                elif b == XON:
                    stopped = False
        if not stopped:
            view = view[os.write(fd, view[:4096]):]


def timed_flood(screen, far_path, data, writer=write_plain):
    """Seconds from the first byte written until the marker is shown."""
    far = raw_open(far_path)
    try:
        screen.skip_shown()
        start = time.monotonic()
        thread = threading.Thread(target=writer, args=(far, data), daemon=True)
        thread.start()
        seen = screen.expect(MARKER, 600)
        thread.join()
        return seen - start
    finally:
        os.close(far)


class Floods:
    def __init__(self, binary, work, size):
        self.binary, self.work = binary, work
        self.data = flood(size)
        self.small = flood(size // 10)

    def zek(self):
        line = Line(self.work.path, "flood")
        try:
            z = Zek(self.binary, line.a, self.work.sub("flood-zek"))
            z.type("term\r")
            z.expect(b"to Quit")
            seconds = timed_flood(z, line.b, self.data)
            z.type(LEAVE_TERM)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        return len(self.data) / seconds / 1e6

    def peer(self, argv, ready, leave, data):
        line = Line(self.work.path, "flood")
        try:
            p = Screen(argv + [line.a], cwd=self.work.sub("flood-peer"))
            if ready:
                p.expect(ready, 20)
            else:
                time.sleep(1.0)
            seconds = timed_flood(p, line.b, data)
            p.type(leave)
            p.finish(5)
        finally:
            line.close()
        return len(data) / seconds / 1e6

    def picocom(self):
        return self.peer(["picocom", "--noreset", "--nolock"], b"Terminal ready", LEAVE_PICOCOM,
                         self.data)

    def picocom_log(self):
        log = os.path.join(self.work.sub("flood-peer"), "picocom.log")
        if os.path.exists(log):
            os.unlink(log)
        rate = self.peer(["picocom", "--noreset", "--nolock", "--logfile", log], b"Terminal ready",
                         LEAVE_PICOCOM, self.data)
        return rate

    def tio(self):
        return self.peer(["tio"], b"Connected", LEAVE_TIO, self.small)

    def cat(self):
        return self.peer(["cat"], None, b"\x03", self.data)

    def zek_capture(self):
        where = self.work.sub("flood-cap")
        capture = os.path.join(where, "flood.cap")
        if os.path.exists(capture):
            os.unlink(capture)
        line = Line(self.work.path, "flood")
        counts = {"xoff": 0}
        try:
            z = Zek(self.binary, line.a, where)
            z.type("cap -1; cap xon; cap open flood.cap; cap on; term\r")
            z.expect(b"to Quit")
            seconds = timed_flood(z, line.b, self.data,
                                  lambda fd, d: write_honouring_xoff(fd, d, counts))
            z.type(LEAVE_TERM)
            z.expect(b">>")
            z.type("cap close\r")
            z.expect(b"Y/N ? ")
            z.type("y")
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        with open(capture, "rb") as f:
            equal = f.read() == self.data
        return len(self.data) / seconds / 1e6, equal, counts["xoff"]


def measure(binary, work, runs, megabytes, say):
    f = Floods(binary, work, int(megabytes * 1e6))
    rates = {k: [] for k in ("zek", "picocom", "tio", "cat", "zek cap", "picocom log")}
    lost = 0
    for r in range(runs):
        rates["picocom"].append(f.picocom())
        rates["zek"].append(f.zek())
        rates["cat"].append(f.cat())
        rates["tio"].append(f.tio())
        rates["picocom log"].append(f.picocom_log())
        rate, equal, xoffs = f.zek_capture()
        rates["zek cap"].append(rate)
        lost += 0 if equal else 1
        say(f"  flood run {r + 1}: " + ", ".join(f"{k} {v[-1]:.1f}" for k, v in rates.items()) +
            f" MB/s; capture {'equal to' if equal else 'DIFFERENT FROM'} what was sent"
            f" after {xoffs} XOFF")
    m = {k: median(v) for k, v in rates.items()}
    mb = f"{len(f.data) / 1e6:.0f} MB"
    return [
        {"figure": f"terminal mode shows {mb}", "unit": "MB/s", "zek": m["zek"],
         "peer": m["picocom"], "peer_name": "picocom", "short": "term vs picocom", "better": "higher", "goal_ratio": 2.0},
        {"figure": f"terminal mode shows {mb}", "unit": "MB/s", "zek": m["zek"],
         "peer": m["tio"], "peer_name": "tio", "short": "term vs tio", "better": "higher"},
        {"figure": f"terminal mode shows {mb}", "unit": "MB/s", "zek": m["zek"],
         "peer": m["cat"], "peer_name": "cat (ceiling)", "short": "term vs cat", "better": "higher"},
        {"figure": f"capture of {mb}, xon mode vs log", "unit": "MB/s", "zek": m["zek cap"],
         "peer": m["picocom log"], "peer_name": "picocom --logfile", "short": "capture vs log", "better": "higher",
         "note": "bound: 50 ms quiet wait before each 65 KB save"},
        {"figure": f"capture of {mb}: runs with a byte lost", "unit": "runs", "zek": lost,
         "peer": None, "peer_name": "", "better": "lower", "goal_abs": 0},
    ]
