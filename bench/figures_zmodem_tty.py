"""ZMODEM with lrzsz run on a terminal, as minicom and picocom run it: the
lrzsz program has its standard input and output on one end of two
pseudo-terminals joined by socat, ZEK (or lrzsz, the reference) is on the
other end. Rows: lrzsz sz on the terminal into ZEK rz beside lrzsz rz, the
same sz behind socat's EXEC (a socket pair) into either, and ZEK sz into
lrzsz rz on the terminal beside lrzsz sz, at the small and the big size.

lrzsz's sz ends by flushing its terminal, which can throw away its closing
"OO"; lrzsz's rz then waits 10 s for it, three times. So that the reference
measures the transfer and not that wait, every lrzsz program here runs with
bench_no_flush in LD_PRELOAD (built with the bench tools: tcflush and the
TCFLSH ioctl do nothing); ZEK's sz does not flush. Runs alternate in pairs (pairs.py); each
is timed from the receiver's start (the sender is already waiting) to its
end: rz's exit, seen by a blocking wait, or ZEK's summary line. Every file
received is compared with the one sent."""
import os, subprocess, time

from harness import Line, Zek, fresh_dir, no_flush_env, peer_on, same_file, wait_exit
from pairs import alternate, pair_row

NAME = "payload.bin"


class Runs:
    def __init__(self, binary, work, size):
        self.binary, self.work, self.size = binary, work, size
        self.env = no_flush_env(binary)
        self.src = work.sub("zmtty-src")
        with open(os.path.join(self.src, NAME), "wb") as f:
            f.write(os.urandom(size))

    def _check(self, where):
        if not same_file(os.path.join(self.src, NAME), os.path.join(where, NAME)):
            raise RuntimeError(f"{where}/{NAME} differs from what was sent")

    def _sz(self, line, exec_form):
        """lrzsz's sz on end b of the line: on the terminal, or behind socat EXEC."""
        if exec_form:
            return subprocess.Popen(["socat", f"{line.b},raw,echo=0", f"EXEC:sz -q {NAME}"],
                                    cwd=self.src, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=self.env)
        return peer_on(line.b, ["sz", "-q", NAME], self.src, env=self.env)

    def _rz(self, path, where):
        """lrzsz's rz on the terminal at `path`; seconds from its start to its exit."""
        start = time.monotonic()
        rz = peer_on(path, ["rz", "-q"], where, env=self.env)
        return wait_exit(rz, 600) - start

    def lrzsz_into_rz(self, exec_form):
        line = Line(self.work.path, "zmtty")
        where = fresh_dir(self.work, "zmtty-ref", NAME)
        try:
            sz = self._sz(line, exec_form)
            time.sleep(0.3)
            seconds = self._rz(line.a, where)
            wait_exit(sz, 60)
        finally:
            line.close()
        self._check(where)
        return seconds

    def lrzsz_into_zek(self, exec_form):
        line = Line(self.work.path, "zmtty")
        where = fresh_dir(self.work, "zmtty-zek", NAME)
        try:
            z = Zek(self.binary, line.a, where)
            sz = self._sz(line, exec_form)
            time.sleep(0.3)
            start = time.monotonic()
            z.type("rz\r")
            seconds = z.expect(b"ZMODEM: 1 received", 600) - start
            z.expect(b">>", 60)
            z.leave()
            wait_exit(sz, 60)
        finally:
            line.close()
        self._check(where)
        return seconds

    def lrzsz_sz_into_tty_rz(self):
        line = Line(self.work.path, "zmtty")
        where = fresh_dir(self.work, "zmtty-ref", NAME)
        try:
            sz = peer_on(line.a, ["sz", "-q", NAME], self.src, env=self.env)
            time.sleep(0.3)
            seconds = self._rz(line.b, where)
            wait_exit(sz, 60)
        finally:
            line.close()
        self._check(where)
        return seconds

    def zek_sz_into_tty_rz(self):
        line = Line(self.work.path, "zmtty")
        where = fresh_dir(self.work, "zmtty-zek", NAME)
        try:
            z = Zek(self.binary, line.a, self.src)
            z.type(f"sz {NAME}\r")
            z.expect(b"Sending with ZMODEM", 20)
            time.sleep(0.3)
            seconds = self._rz(line.b, where)
            z.expect(b"ZMODEM: 1 sent", 60)
            z.expect(b">>", 60)
            z.leave()
        finally:
            line.close()
        self._check(where)
        return seconds


def measure(binary, work, runs, mib, say, big_mib=None):

    rows = []
    for size_mib in [mib] + ([big_mib] if big_mib else []):
        r = Runs(binary, work, int(size_mib * (1 << 20)))
        rate = lambda s: size_mib * (1 << 20) / s / 1e6  # noqa: E731
        kinds = [
            ("lrzsz sz on a tty -> ZEK rz", "lrzsz rz",
             lambda: r.lrzsz_into_zek(False), lambda: r.lrzsz_into_rz(False), "rz from sz on a tty"),
            ("lrzsz sz through socat EXEC -> ZEK rz", "lrzsz rz",
             lambda: r.lrzsz_into_zek(True), lambda: r.lrzsz_into_rz(True), "rz from sz via EXEC"),
            ("ZEK sz -> lrzsz rz on a tty", "lrzsz sz",
             r.zek_sz_into_tty_rz, r.lrzsz_sz_into_tty_rz, "sz into rz on a tty"),
        ]
        for figure, peer, zek_run, peer_run, short in kinds:
            label = f"ZMODEM {figure}, {size_mib:g} MiB"
            pairs = alternate(runs, zek_run, peer_run)
            for i, (a, b) in enumerate(pairs):
                say(f"  {label} pair {i + 1}: ZEK {a:.3f} s, {peer} {b:.3f} s")
            rows.append(pair_row(pairs, rate, figure=label, unit="MB/s", peer_name=peer,
                                 better="higher", goal_ratio=1.0, short=short))
    return rows
