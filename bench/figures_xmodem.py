"""XMODEM throughput: one file of random bytes moved over a line of two
pseudo-terminals joined by socat, by ZEK and lrzsz in every pairing, beside
lrzsz sx to lrzsz rx. Each transfer is timed from the start of the receiver
(the sender is already waiting for its NAK) to the receiver's end: rx's exit,
or ZEK's "Transfer complete".

rx resets its terminal as it leaves, which discards its last ACK when the
sender has not read it yet; the bench then gives that ACK in its place, so
that a ZEK sender ends its transfer as it would have.

lrzsz on a pseudo-terminal now and then loses a block: rx empties its input
after each ACK it writes, and a block that came in already is gone; rx then
waits 5 s before it asks again. A watch on the growing file tells such a
stall (a pause of more than STALL seconds before the end); the rates are
medians of the runs without one, and the stalls are counted in a row of
their own.

Beside them, the floor of the line itself: as many bare round trips of a
132-byte block and a one-byte answer as the file has blocks, between two
processes that do nothing else. No stop-and-wait transfer on this line can
be faster than that."""
import os, select, threading, time

from harness import Line, Zek, median, peak_while_running, peer_on, raw_open, stop

NAME = "payload.bin"
EOT, ACK = 0x04, 0x06
# A ZEK sender waits this pause: its ACK wait after an EOT is then 4 s, long
# enough for rx's answer, short enough when the bench has to give it.
SENDER_PAUSE = 460
STALL = 1.0  # seconds without the file growing, before its end: a lost block waited out


class GrowthWatch:
    """Follows the size of a file being received, for the longest pause in
    its growth before it reached its final size (the last write may come
    after the receiver's wait at the end, which is no stall)."""

    def __init__(self, path):
        self.path, self.done = path, False
        self.growth = []  # (moment, size) each time the size changed
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        size = -1
        while not self.done:
            try:
                now_size = os.path.getsize(self.path)
            except OSError:
                now_size = -1
            if now_size != size:
                size = now_size
                self.growth.append((time.monotonic(), size))
            time.sleep(0.02)

    def stalled(self):
        self.done = True
        self.thread.join()
        final = self.growth[-1][1] if self.growth else 0
        pauses = [b[0] - a[0] for a, b in zip(self.growth, self.growth[1:])
                  if a[1] >= 0 and b[1] < final]
        return max(pauses, default=0.0) > STALL


def bare_round_trips(work, blocks):
    """Seconds for `blocks` round trips of a block and a one-byte answer."""
    line = Line(work.path, "floor")
    try:
        pid = os.fork()
        if pid == 0:
            try:
                fd = raw_open(line.b)
                for _ in range(blocks):
                    got = 0
                    while got < 132:
                        got += len(os.read(fd, 132 - got))
                    os.write(fd, bytes([ACK]))
            finally:
                os._exit(0)
        fd = raw_open(line.a)
        time.sleep(0.2)
        block = bytes(132)
        start = time.monotonic()
        for _ in range(blocks):
            os.write(fd, block)
            os.read(fd, 1)
        seconds = time.monotonic() - start
        os.close(fd)
        os.waitpid(pid, 0)
    finally:
        line.close()
    return seconds


def same_file(a, b, size):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read(size) == g.read(size)


def answer_lost_ack(path, seconds):
    """After rx has left: answers ZEK's next EOT with the ACK rx discarded."""
    fd = raw_open(path)
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            if not select.select([fd], [], [], 0.1)[0]:
                continue
            if EOT in os.read(fd, 256):
                os.write(fd, bytes([ACK]))
                return
    finally:
        os.close(fd)


class Transfers:
    def __init__(self, binary, work, size):
        self.binary, self.work, self.size = binary, work, size
        self.src = work.sub("xm-src")
        with open(os.path.join(self.src, NAME), "wb") as f:
            f.write(os.urandom(size))
        self.rx_peak = None
        self.zek_peak = None

    def _check(self, where):
        if not same_file(os.path.join(self.src, NAME), os.path.join(where, NAME), self.size):
            raise RuntimeError(f"the file received in {where} differs from the one sent")

    def _fresh(self, name):
        where = self.work.sub(name)
        target = os.path.join(where, NAME)
        if os.path.exists(target):
            os.unlink(target)
        return where

    def lrzsz_to_lrzsz(self):
        dst = self._fresh("xm-ref")
        line = Line(self.work.path, "xm")
        try:
            sx = peer_on(line.a, ["sx", "-q", NAME], self.src)
            time.sleep(0.2)
            start = time.monotonic()
            rx = peer_on(line.b, ["rx", "-q", NAME], dst)
            watch = GrowthWatch(os.path.join(dst, NAME))
            peak = peak_while_running(rx)
            seconds = time.monotonic() - start
            stalled = watch.stalled()
            self.rx_peak = max(self.rx_peak or 0, peak)
            stop(sx)
        finally:
            line.close()
        self._check(dst)
        return seconds, stalled

    def zek_to_lrzsz(self):
        dst = self._fresh("xm-zr")
        line = Line(self.work.path, "xm")
        try:
            z = Zek(self.binary, line.a, self.src, pause=SENDER_PAUSE)
            z.type(f"sn {NAME}\r")
            z.expect(b"Waiting to send")
            start = time.monotonic()
            rx = peer_on(line.b, ["rx", "-q", NAME], dst)
            watch = GrowthWatch(os.path.join(dst, NAME))
            rx.wait()
            seconds = time.monotonic() - start
            stalled = watch.stalled()
            answer_lost_ack(line.b, 3 * SENDER_PAUSE / 115)
            z.expect(b"Transfer complete", 60)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, stalled

    def lrzsz_to_zek(self, send=("sx", "-q"), settings=()):
        dst = self._fresh("xm-rz")
        line = Line(self.work.path, "xm")
        try:
            z = Zek(self.binary, line.a, dst)
            for s in settings:
                z.command(s)
            sx = peer_on(line.b, list(send) + [NAME], self.src)
            time.sleep(0.2)
            start = time.monotonic()
            z.type(f"rn {NAME}\r")
            watch = GrowthWatch(os.path.join(dst, NAME))
            seconds = z.expect(b"Transfer complete", 600) - start
            stalled = watch.stalled()
            stop(sx)
            z.expect(b">>")
            self.zek_peak = max(self.zek_peak or 0, z.figures()[2])
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, stalled

    def zek_to_zek(self, sender_settings=(), receiver_settings=()):
        dst = self._fresh("xm-zz")
        line = Line(self.work.path, "xm")
        try:
            sender = Zek(self.binary, line.b, self.src)
            receiver = Zek(self.binary, line.a, dst)
            for s in sender_settings:
                sender.command(s)
            for s in receiver_settings:
                receiver.command(s)
            sender.type(f"sn {NAME}\r")
            sender.expect(b"Waiting to send")
            time.sleep(0.2)
            start = time.monotonic()
            receiver.type(f"rn {NAME}\r")
            watch = GrowthWatch(os.path.join(dst, NAME))
            seconds = receiver.expect(b"Transfer complete", 600) - start
            stalled = watch.stalled()
            sender.expect(b"Transfer complete", 60)
            receiver.expect(b">>")
            sender.expect(b">>")
            receiver.leave()
            sender.leave()
        finally:
            line.close()
        self._check(dst)
        return seconds, stalled


def steady(runs):
    """The runs without a stall, or all of them when every one stalled."""
    clean = [seconds for seconds, stalled in runs if not stalled]
    return clean or [seconds for seconds, _ in runs]


def measure(binary, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, work, size)
    kinds = {"ref": t.lrzsz_to_lrzsz, "zr": t.zek_to_lrzsz, "rz": t.lrzsz_to_zek,
             "zz": t.zek_to_zek}
    rows = {k: [] for k in kinds}
    floor = []
    for r in range(runs):
        floor.append(bare_round_trips(work, size // 128))
        for k, transfer in kinds.items():
            rows[k].append(transfer())
        say(f"  xmodem run {r + 1}: " +
            ", ".join(f"{k} {v[-1][0]:.2f} s{' (stalled)' if v[-1][1] else ''}"
                      for k, v in rows.items()) + f", floor {floor[-1]:.2f} s")
    mb = size / 1e6
    rate = lambda key: mb / median(steady(rows[key]))
    ref, floor_rate = rate("ref"), mb / median(floor)
    stalls = lambda keys: sum(stalled for k in keys for _, stalled in rows[k])
    label = f"{mib:g} MiB"
    return [
        {"figure": f"XMODEM ZEK sn -> lrzsz rx, {label}", "unit": "MB/s", "zek": rate("zr"),
         "peer": ref, "peer_name": "sx -> rx", "better": "higher", "goal_ratio": 1.0,
         "short": "XMODEM zek -> rx"},
        {"figure": f"XMODEM lrzsz sx -> ZEK rn, {label}", "unit": "MB/s", "zek": rate("rz"),
         "peer": ref, "peer_name": "sx -> rx", "better": "higher", "goal_ratio": 1.0,
         "short": "XMODEM sx -> zek"},
        {"figure": f"XMODEM ZEK sn -> ZEK rn, {label}", "unit": "MB/s", "zek": rate("zz"),
         "peer": ref, "peer_name": "sx -> rx", "better": "higher", "goal_ratio": 2.0,
         "short": "XMODEM zek -> zek",
         "note": f"2 x sx -> rx is {2 * ref:.2f} MB/s; the line's floor is {floor_rate:.2f}"},
        {"figure": f"XMODEM ZEK sn -> ZEK rn beside the line's floor, {label}", "unit": "MB/s",
         "zek": rate("zz"), "peer": floor_rate, "peer_name": "bare round trips",
         "better": "higher", "short": "XMODEM zek -> zek vs floor"},
        {"figure": f"XMODEM runs stalled by a lost block (of {runs} each)", "unit": "runs",
         "zek": stalls(["rz", "zz"]), "peer": stalls(["ref"]), "peer_name": "sx -> rx",
         "better": "lower", "goal_abs": 0,
         "note": f"ZEK with rx as receiver: {stalls(['zr'])}; counted for sx -> ZEK and ZEK -> ZEK"},
    ], {"zek_transfer_peak_kib": t.zek_peak, "rx_transfer_peak_kib": t.rx_peak}
