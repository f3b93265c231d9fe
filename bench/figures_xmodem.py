"""XMODEM throughput: one file of random bytes moved over a line made by
socat, ZEK beside lrzsz in alternating pairs.

The line: a pseudo-terminal on socat's left, where ZEK or the other lrzsz
program sits (as a device path), and on its right the lrzsz program on a
socket pair (socat SYSTEM). rx empties its input after each ACK, which on a
pseudo-terminal now and then loses a block and costs it 6 s; on a socket the
flush does nothing, so rx runs as fast as it can.

- sender: ZEK sn -> rx beside sx -> rx, the same rx on the right.
- receiver: sx -> ZEK rn beside sx -> rx on the same line: two
  pseudo-terminals joined by socat, sx on one and the receiver on the other
  (ZEK can only sit on a pseudo-terminal). rx's flush after each ACK is made
  harmless there by bench_no_flush (LD_PRELOAD), so that it measures the
  transfer, not the 6 s a flushed block costs.

Each run is timed two ways, the same for ZEK and lrzsz. The data phase is
read from socat's tap of the traffic: from the sender's first byte after
the receiver first spoke (the first block) to the receiver's last byte (its
ACK of EOT). The total runs from the start of the receiver (rx let go, or
ZEK's rn typed) to its end (rx's exit, which includes its wait for a quiet
line after EOT; ZEK's prompt after "Transfer complete"). A run is stalled
when the sender's bytes pause for more than STALL seconds within the data
phase; stalled runs stay in the medians and are counted in the rows.

ZEK -> ZEK runs on three lines, each beside its floor (bare round trips of a
132-byte block and a one-byte answer between two C processes, as many as
the file has blocks): the socat line of two pseudo-terminals (tapped, as
above), ZEK's own pseudo-terminal (the receiver makes it, the sender opens
it by its path) and a raw TCP connection on 127.0.0.1 (the receiver answers
on a port the kernel picks). On the socat line the time is the tap's data
phase; on the other two, where nothing taps the line, it runs from rn typed
to "Transfer complete" on the receiver's screen."""
import os, re, subprocess, threading, time

from harness import (SocatLine, Zek, fresh_dir, no_flush_env, peer_on, proc_figures, same_file,
                     stop, wait_exit)
from pairs import alternate, pair_row

NAME = "payload.bin"
BLOCK = 128
STALL = 1.0  # seconds without a sender's byte inside the data phase: a lost block waited out


class GrowthWatch:
    """The longest pause in the growth of a file being received, where no
    tap sees the line: a stall is a pause of more than STALL seconds."""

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


class PeakWatch:
    """The peak resident memory of the program socat runs on its right."""

    def __init__(self, line):
        self.line, self.peak, self.done = line, 0, False
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.done:
            pid = self.line.program_pid()
            try:
                if pid:
                    self.peak = max(self.peak, proc_figures(pid)[2])
            except (OSError, IndexError, ValueError):
                pass
            time.sleep(0.02)

    def stop(self):
        self.done = True
        self.thread.join()
        return self.peak


def run_result(line, sender, start, end):
    """The two times of a run on a tapped line, and whether it stalled."""
    phase = line.tap.phase(sender)
    if phase is None:
        raise RuntimeError("the tap saw no transfer")
    data, pause = phase
    return {"data": data, "total": end - start, "stalled": pause > STALL}


class Transfers:
    def __init__(self, binary, floor_tool, work, size):
        self.binary, self.floor_tool, self.work, self.size = binary, floor_tool, work, size
        self.no_flush_env = no_flush_env(binary)
        self.src = work.sub("xm-src")
        with open(os.path.join(self.src, NAME), "wb") as f:
            f.write(os.urandom(size))
        self.rx_peak = 0
        self.zek_peak = 0

    def _check(self, where, exact=False):
        """The file as sent; with `exact` also its size (no padding)."""
        got = os.path.join(where, NAME)
        if not same_file(os.path.join(self.src, NAME), got, self.size) or (
                exact and os.path.getsize(got) != self.size):
            raise RuntimeError(f"the file received in {where} differs from the one sent")

    def _fresh(self, name):
        return fresh_dir(self.work, name, NAME)

    def _into_rx(self, start_sender, receive=("rx", "-q"), batch=False):
        """A run with the lrzsz receiver `receive` on the right (with the file's
        name unless it takes a `batch`); `start_sender(path)` puts the sender
        on the left and returns what ends it."""
        dst = self._fresh("xm-rx")
        program = list(receive) + ([] if batch else [NAME])
        line = SocatLine(self.work.path, "xm", program=program, cwd=dst)
        try:
            finish = start_sender(line.a)
            peak = PeakWatch(line)
            start = line.go()
            end = line.wait_program()
            self.rx_peak = max(self.rx_peak, peak.stop())
            finish()
        finally:
            line.close()
        self._check(dst, batch)
        return run_result(line, "left", start, end)

    def sx_to_rx(self, send=("sx", "-q"), receive=("rx", "-q"), batch=False):
        def start_sx(path):
            sx = peer_on(path, list(send) + [NAME], self.src)
            return lambda: stop(sx)
        return self._into_rx(start_sx, receive, batch)

    def zek_to_rx(self, settings=(), command="sn", receive=("rx", "-q"),
                  done=b"Transfer complete", batch=False):
        def start_zek(path):
            z = Zek(self.binary, path, self.src)
            for s in settings:
                z.command(s)
            z.type(f"{command} {NAME}\r")
            z.expect(b"Waiting to send")

            def finish():
                z.expect(done, 60)
                z.expect(b">>")
                z.leave()
            return finish
        return self._into_rx(start_zek, receive, batch)

    def sx_to_zek(self, send=("sx", "-q"), settings=()):
        dst = self._fresh("xm-zek")
        line = SocatLine(self.work.path, "xm")
        try:
            z = Zek(self.binary, line.a, dst)
            for s in settings:
                z.command(s)
            sx = peer_on(line.b, list(send) + [NAME], self.src)
            time.sleep(0.1)  # sx is waiting for the first NAK
            start = time.monotonic()
            z.type(f"rn {NAME}\r")
            z.expect(b"Transfer complete", 600)
            end = z.expect(b">>")
            self.zek_peak = max(self.zek_peak, z.figures()[2])
            stop(sx)
            z.leave()
        finally:
            line.close()
        self._check(dst)
        return run_result(line, "right", start, end)

    def sx_to_rx_pty(self, send=("sx", "-q"), receive=("rx", "-q")):
        """The peer of sx_to_zek on its line: rx where ZEK sits, its flushes
        made harmless; from rx started to rx's end."""
        dst = self._fresh("xm-rx-pty")
        line = SocatLine(self.work.path, "xm")
        try:
            sx = peer_on(line.b, list(send) + [NAME], self.src)
            time.sleep(0.1)  # sx is waiting for the first NAK, as for ZEK
            start = time.monotonic()
            rx = peer_on(line.a, list(receive) + [NAME], dst,
                         env=self.no_flush_env)
            end = wait_exit(rx, 600)
            stop(sx)
        finally:
            line.close()
        self._check(dst)
        return run_result(line, "right", start, end)

    def _zek_pair(self, receiver_com1, sender_com1, dst, call=False):
        """ZEK -> ZEK where no tap sees the line: seconds from rn typed to
        "Transfer complete". With `call` the receiver answers the sender's
        call first."""
        receiver = Zek(self.binary, receiver_com1, dst)
        try:
            if call:
                receiver.command("mdm on")  # DTR on: the ring is answered
            sender = Zek(self.binary, sender_com1(receiver), self.src)
            try:
                if call:
                    wait_for_carrier(receiver)
                sender.type(f"sn {NAME}\r")
                sender.expect(b"Waiting to send")
                start = time.monotonic()
                receiver.type(f"rn {NAME}\r")
                watch = GrowthWatch(os.path.join(dst, NAME))
                end = receiver.expect(b"Transfer complete", 600)
                stalled = watch.stalled()
                sender.expect(b"Transfer complete", 60)
                receiver.expect(b">>")
                sender.expect(b">>")
            finally:
                sender.leave()
        finally:
            receiver.leave()
        self._check(dst)
        return {"data": end - start, "total": end - start, "stalled": stalled}

    def zek_to_zek_socat(self, sender_settings=(), receiver_settings=()):
        dst = self._fresh("xm-zz")
        line = SocatLine(self.work.path, "xm")
        try:
            receiver = Zek(self.binary, line.a, dst)
            sender = Zek(self.binary, line.b, self.src)
            for s in sender_settings:
                sender.command(s)
            for s in receiver_settings:
                receiver.command(s)
            sender.type(f"sn {NAME}\r")
            sender.expect(b"Waiting to send")
            start = time.monotonic()
            receiver.type(f"rn {NAME}\r")
            end = receiver.expect(b"Transfer complete", 600)
            sender.expect(b"Transfer complete", 60)
            receiver.leave()
            sender.leave()
        finally:
            line.close()
        self._check(dst)
        return run_result(line, "right", start, end)

    def zek_to_zek_pty(self):
        dst = self._fresh("xm-zz")
        link = os.path.join(self.work.path, "zek-line")
        if os.path.lexists(link):
            os.unlink(link)
        return self._zek_pair("pty:" + link, lambda _: link, dst)

    def zek_to_zek_tcp(self):
        dst = self._fresh("xm-zz")
        return self._zek_pair("listen:127.0.0.1:0,raw", lambda r: f"tcp:127.0.0.1:{port(r)},raw",
                              dst, call=True)

    def floor(self, kind):
        blocks = self.size // BLOCK
        if kind == "socat":
            line = SocatLine(self.work.path, "floor")
            try:
                out = subprocess.run([self.floor_tool, "path", line.a, line.b, str(blocks)],
                                     check=True, capture_output=True, text=True).stdout
            finally:
                line.close()
        else:
            out = subprocess.run([self.floor_tool, kind, str(blocks)], check=True,
                                 capture_output=True, text=True).stdout
        seconds = float(out)
        return {"data": seconds, "total": seconds, "stalled": False}


def port(receiver):
    """The port a listening ZEK announced."""
    found = re.search(rb"listening on 127\.0\.0\.1:(\d+)", bytes(receiver.tail))
    if not found:
        raise RuntimeError("the listening line announced no port")
    return int(found.group(1))


def wait_for_carrier(receiver, seconds=10):
    """The listening ZEK has taken the call (its ring lasts about 2 s)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        receiver.skip_shown()
        receiver.type("mdm\r")
        receiver.expect(b">>")
        if b"DCD = on" in bytes(receiver.tail[-200:]):
            return
        time.sleep(0.2)
    raise RuntimeError("the listening ZEK did not take the call")


def rate_rows(pairs, mb, what, label, peer_name, short, goal=None):
    rows = []
    for phase, title in (("data", "data phase"), ("total", "to the receiver's end")):
        row = pair_row(pairs, lambda r, p=phase: mb / r[p],
                       figure=f"{what}, {label}, {title}", unit="MB/s", peer_name=peer_name,
                       better="higher", short=f"{short} ({phase})",
                       stalls=(sum(a["stalled"] for a, _ in pairs),
                               sum(b["stalled"] for _, b in pairs)))
        if goal is not None and phase == "data":
            row["goal_ratio"] = goal
        rows.append(row)
    return rows


def measure(binary, floor_tool, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, floor_tool, work, size)
    mb, label = size / 1e6, f"{mib:g} MiB"
    show = lambda r: f"{r['data']:.3f}/{r['total']:.3f} s{' STALLED' if r['stalled'] else ''}"

    def paired(name, zek, peer):
        pairs = alternate(runs, zek, peer)
        for i, (a, b) in enumerate(pairs):
            say(f"  xmodem {name} pair {i + 1}: ZEK {show(a)}, peer {show(b)}")
        return pairs

    rows = []
    rows += rate_rows(paired("sender", t.zek_to_rx, t.sx_to_rx), mb, "XMODEM ZEK sn -> rx",
                      label, "sx -> rx", "XMODEM zek -> rx", goal=0.95)
    rows += rate_rows(paired("receiver", t.sx_to_zek, t.sx_to_rx_pty), mb, "XMODEM sx -> ZEK rn",
                      label, "sx -> rx (pty)", "XMODEM sx -> zek", goal=1.0)
    lines = (("socat", "the socat line", t.zek_to_zek_socat),
             ("pty", "ZEK's own pty", t.zek_to_zek_pty),
             ("tcp", "TCP loopback, raw", t.zek_to_zek_tcp))
    for kind, where, transfer in lines:
        pairs = paired(f"zek->zek {kind}", transfer, lambda k=kind: t.floor(k))
        rows.append(pair_row(pairs, lambda r: mb / r["data"],
                             figure=f"XMODEM ZEK sn -> ZEK rn on {where}, {label}",
                             unit="MB/s", peer_name="the line's floor", better="higher",
                             short=f"XMODEM zek -> zek, {kind}",
                             stalls=(sum(a["stalled"] for a, _ in pairs), 0)))
    return rows, {"zek_transfer_peak_kib": t.zek_peak, "rx_transfer_peak_kib": t.rx_peak}
