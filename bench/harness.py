"""What every figure of the suite is measured with: lines made of pseudo-terminal
pairs joined by socat, programs run in a pseudo-terminal of their own whose
reader keeps only the tail of what they show, and the CPU time, wake-ups and
peak memory that /proc reports for a process."""
import os, pty, select, shutil, signal, statistics, subprocess, tempfile, threading, time, tty

CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def proc_figures(pid):
    """(cpu seconds, wake-ups, peak resident KiB) of a live process. The CPU
    time is the scheduler's own count (schedstat, in nanoseconds), not the
    clock ticks of /proc/PID/stat, which cannot tell 2 ms in 10 s from 0. A
    wake-up is a voluntary context switch: the process slept and was woken.
    Being pre-empted on a busy machine is not counted; the CPU time shows a
    program that never sleeps."""
    cpu = schedstat_seconds(pid)
    switches, peak = 0, 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                switches = int(line.split()[1])
            elif line.startswith("VmHWM"):
                peak = int(line.split()[1])
    return cpu, switches, peak


def schedstat_seconds(pid):
    """The CPU time of every thread of a process, from the scheduler's
    nanosecond count; the clock ticks of /proc/PID/stat where the kernel
    keeps no schedstat."""
    total, found = 0, False
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
                found = True
        except (OSError, IndexError, ValueError):
            pass
    if found:
        return total / 1e9
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK


def memory_kib(pid):
    """(RSS, PSS) of a live process in KiB, from smaps_rollup. PSS shares each
    page among the processes that map it, so a shared library costs a
    program only its part, and its own private pages count whole."""
    rss = pss = None
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def wait_exit(process, seconds):
    """Waits for a subprocess to end with a blocking wait (a timed Popen.wait
    polls with sleeps of up to 50 ms, which would land every end on its
    steps); kills it after `seconds`. Returns the moment it ended, on the
    monotonic clock, and raises when it had to be killed."""
    killer = threading.Timer(seconds, process.kill)
    killer.start()
    try:
        process.wait()
        ended = time.monotonic()
    finally:
        killed = not killer.is_alive()
        killer.cancel()
    if killed:
        raise RuntimeError(f"{process.args!r} did not end in {seconds} s")
    return ended


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def raw_open(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


XOFF, XON = 0x13, 0x11


def write_plain(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view[:1 << 16]):]


def write_honouring_xoff(fd, data, counts):
    """Writes in pieces; after an XOFF from the program, waits for its XON."""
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


def same_file(a, b, size=None):
    """True when file `b` begins with the first `size` bytes of file `a`, or,
    without a size, holds exactly what `a` holds."""
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read() if size is None else f.read(size) == g.read(size)


def fresh_dir(work, name, file_name):
    """The scratch folder `name` of `work`, without a `file_name` from a run before."""
    where = work.sub(name)
    target = os.path.join(where, file_name)
    if os.path.exists(target):
        os.unlink(target)
    return where


class Payload:
    """One file of random bytes that a group's transfers move: made in its
    own scratch folder, and every received copy checked against it."""

    def __init__(self, work, folder, name, size):
        self.work, self.name, self.size = work, name, size
        self.src = work.sub(folder)
        with open(os.path.join(self.src, name), "wb") as f:
            f.write(os.urandom(size))

    def _fresh(self, folder):
        """The scratch folder `folder`, without the file from a run before."""
        return fresh_dir(self.work, folder, self.name)

    def _check(self, where):
        if not same_file(os.path.join(self.src, self.name), os.path.join(where, self.name)):
            raise RuntimeError(f"the file received in {where} differs from the one sent")


def wait_for_path(path, seconds=10):
    end = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise RuntimeError(f"{path} did not appear")
        time.sleep(0.005)


class Work:
    """A scratch directory, removed at the end."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="zek-bench-")

    def sub(self, name):
        p = os.path.join(self.path, name)
        os.makedirs(p, exist_ok=True)
        return p

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Line:
    """Two pseudo-terminals joined by socat, like the two ends of a cable: what
    is written on end `a` is read on end `b` and back."""

    def __init__(self, where, name="line"):
        self.a = os.path.join(where, name + "-a")
        self.b = os.path.join(where, name + "-b")
        self.socat = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.a}", f"pty,raw,echo=0,link={self.b}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_path(self.a)
        wait_for_path(self.b)

    def close(self):
        self.socat.terminate()
        self.socat.wait()


class Tap:
    """What socat relays, both ways, timed as it passes: socat dumps each
    direction into a FIFO (-r, -R) and a thread here stamps every piece it
    reads. Left is socat's first address, right its second."""

    def __init__(self, where, name):
        self.paths = {d: os.path.join(where, f"{name}-tap-{d}") for d in ("lr", "rl")}
        self.pieces = {d: [] for d in self.paths}  # (moment, bytes) of each piece read
        self.threads = []
        for d, path in self.paths.items():
            if os.path.exists(path):
                os.unlink(path)
            os.mkfifo(path)
            t = threading.Thread(target=self._read, args=(path, self.pieces[d]), daemon=True)
            t.start()
            self.threads.append(t)

    def socat_options(self):
        return ["-r", self.paths["lr"], "-R", self.paths["rl"]]

    @staticmethod
    def _read(path, pieces):
        fd = os.open(path, os.O_RDONLY)  # waits for socat to open its end
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:  # socat has closed its dump: the end
                break
            pieces.append((time.monotonic(), len(chunk)))
        os.close(fd)

    def close(self):
        for t, path in zip(self.threads, self.paths.values()):
            try:  # a reader still waiting for socat's open is let go
                os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            t.join(5)
        for path in self.paths.values():
            os.unlink(path)

    def longest_pause(self):
        """The longest time the line carried nothing either way, from its
        first byte to its last."""
        moments = sorted(t for pieces in self.pieces.values() for t, _ in pieces)
        return max((b - a for a, b in zip(moments, moments[1:])), default=0.0)

    def phase(self, sender):
        """The data phase of a transfer whose sender sits on side `sender`
        ("left" or "right"): from the sender's first byte after the receiver
        first spoke to the receiver's last byte. Also the longest pause in the
        sender's bytes within it. Returns (seconds, longest pause) or None."""
        out = self.pieces["lr" if sender == "left" else "rl"]
        back = self.pieces["rl" if sender == "left" else "lr"]
        if not out or not back:
            return None
        spoke = back[0][0]
        sent = [t for t, _ in out if t >= spoke]
        end = back[-1][0]
        if not sent:
            return None
        gaps = [b - a for a, b in zip(sent, sent[1:]) if b <= end]
        return end - sent[0], max(gaps, default=0.0)


class SocatLine:
    """A line made by socat with its traffic tapped: a pseudo-terminal at `a`
    on the left, and on the right either a second pseudo-terminal at `b` or a
    program on a socket pair (`program`, run in `cwd`, then the shell command
    `then` if given). The program starts
    when `go()` is called, so that the left end can be opened first."""

    def __init__(self, where, name="line", program=None, cwd=None, then=None):
        self.a = os.path.join(where, name + "-a")
        self.b = None
        self.tap = Tap(where, name)
        left = f"pty,raw,echo=0,link={self.a}"
        if program:
            self.gate = os.path.join(where, name + "-gate")
            if os.path.exists(self.gate):
                os.unlink(self.gate)
            os.mkfifo(self.gate)
            self.ended = os.path.join(where, name + "-ended")
            # The program, then `then` (its CPU: `times`), then the moment it
            # ended; socat keeps the line open a while after, so that the
            # program's last bytes are read before the far end hangs up.
            after = f"{then}; " if then else ""
            right = (f"SYSTEM:read go < {self.gate}; {' '.join(program)}; {after}"
                     f"date +%s.%N > {self.ended}")
        else:
            self.gate = None
            self.b = os.path.join(where, name + "-b")
            right = f"pty,raw,echo=0,link={self.b}"
        self.socat = subprocess.Popen(
            ["socat", "-t", "0.5"] + self.tap.socat_options() + [left, right], cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_path(self.a)
        if self.b:
            wait_for_path(self.b)

    def go(self):
        """Starts the program on the right; the moment it was let go."""
        with open(self.gate, "w") as f:
            f.write("go\n")
        return time.monotonic()

    def program_pid(self):
        """The program's process: below socat, its shell's child."""
        pid = None
        try:
            for parent in (self.socat.pid, None):
                parent = parent or pid
                with open(f"/proc/{parent}/task/{parent}/children") as f:
                    pids = f.read().split()
                if not pids:
                    return None
                pid = int(pids[0])
        except OSError:
            return None
        return pid

    def wait_program(self, seconds=600):
        """Waits for the program (and with it socat) to end; the moment the
        program ended, on the monotonic clock."""
        wait_exit(self.socat, seconds)
        with open(self.ended) as f:
            ended = float(f.read())
        return ended - (time.time() - time.monotonic())

    def close(self):
        if self.socat.poll() is None:
            self.socat.terminate()
            self.socat.wait()
        self.tap.close()
        if self.gate:
            os.unlink(self.gate)
            if os.path.exists(self.ended):
                os.unlink(self.ended)


class Screen:
    """A program in a pseudo-terminal of its own. A thread reads everything it
    shows, as fast as it comes, and keeps the tail so that `expect` can find a
    text in it; the rest is thrown away."""

    KEEP = 1 << 16

    def __init__(self, argv, env=None, cwd=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, {**os.environ, **(env or {})})
            finally:
                os._exit(127)
        self.started = time.monotonic()
        self.tail = bytearray()  # the last KEEP bytes shown
        self.dropped = 0         # bytes shown before the tail
        self.mark = 0            # where the next expect looks from (absolute)
        self.total = 0
        self.ended = False
        self.cond = threading.Condition()
        self.paused = False  # another reader has the screen
        self.parked = False  # this reader has stopped for it
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            with self.cond:
                while self.paused:
                    self.parked = True
                    self.cond.notify_all()
                    self.cond.wait()
                self.parked = False
            try:
                if not select.select([self.fd], [], [], 0.05)[0]:
                    continue
                chunk = os.read(self.fd, 1 << 16)
            except (OSError, ValueError):
                chunk = b""
            with self.cond:
                if not chunk:
                    self.ended = True
                    self.cond.notify_all()
                    return
                self.tail += chunk
                self.total += len(chunk)
                if len(self.tail) > 2 * self.KEEP:
                    cut = len(self.tail) - self.KEEP
                    del self.tail[:cut]
                    self.dropped += cut
                self.cond.notify_all()

    def expect(self, text, seconds=60):
        """Waits until `text` is shown after the mark; moves the mark past it.
        Returns the moment it was seen."""
        return self.expect_any([text], seconds)[0]

    def expect_any(self, texts, seconds=60):
        """Waits until one of `texts` is shown after the mark; moves the mark
        past it. Returns the moment it was seen and the text."""
        end = time.monotonic() + seconds
        text = texts[0]
        with self.cond:
            while True:
                start = max(self.mark - self.dropped, 0)
                found = [(at, t) for t in texts for at in [self.tail.find(t, start)] if at >= 0]
                if found:
                    at, text = min(found)
                    self.mark = self.dropped + at + len(text)
                    return time.monotonic(), text
                left = end - time.monotonic()
                if left <= 0 or self.ended:
                    shown = bytes(self.tail[-300:])
                    raise RuntimeError(f"{text!r} not shown; last shown: {shown!r}")
                self.cond.wait(min(left, 0.5))

    def read_flood(self, reader, marker, write, seconds=600):
        """Hands the screen to `reader` (bench_screen_reader) while `write()`
        floods the program, until the reader has seen `marker`. Returns the
        seconds from the start of the flood to the marker and the bytes the
        reader read up to its end."""
        time.sleep(0.2)  # what the program showed before is read here
        with self.cond:
            self.paused = True
            while not self.parked and not self.ended:
                self.cond.wait()
        try:
            r = subprocess.Popen([reader, marker], stdin=self.fd, stdout=subprocess.PIPE,
                                 text=True)
            start = time.monotonic()
            write()
            try:
                out, _ = r.communicate(timeout=seconds)
            except subprocess.TimeoutExpired:
                r.kill()
                raise RuntimeError(f"{marker!r} not shown in {seconds} s")
        finally:
            with self.cond:
                self.paused = False
                self.cond.notify_all()
        count, seen = out.split()
        if float(seen) < 0:
            raise RuntimeError(f"the screen ended before {marker!r}")
        return float(seen) - start, int(count)

    def skip_shown(self):
        with self.cond:
            self.mark = self.dropped + len(self.tail)

    def type(self, keys):
        os.write(self.fd, keys if isinstance(keys, bytes) else keys.encode())

    def figures(self):
        return proc_figures(self.pid)

    def finish(self, seconds=10):
        """Waits for the program to end, with a blocking wait; kills it when it
        does not end in time. Returns the moment it ended."""
        killer = threading.Timer(seconds, os.kill, (self.pid, signal.SIGKILL))
        killer.start()
        try:
            os.waitpid(self.pid, 0)
            ended = time.monotonic()
        finally:
            killer.cancel()
        self.thread.join(2)
        try:
            os.close(self.fd)
        except OSError:
            pass
        return ended

    def memory(self):
        return memory_kib(self.pid)


class Zek(Screen):
    """build/zek at its prompt, its line the given device or pseudo-terminal name."""

    def __init__(self, binary, com1, cwd, pause=None):
        super().__init__([binary], env={"ZEK_COM1": com1}, cwd=cwd)
        self.expect(b">>", 20)
        if pause is not None:
            self.command(f"set pause {pause}")

    def command(self, text, seconds=60):
        self.type(text + "\r")
        return self.expect(b">>", seconds)

    def leave(self):
        self.skip_shown()
        self.type("bye\r")
        self.finish()


def no_flush_env(binary):
    """The environment for an lrzsz program whose flushes must do no harm:
    bench_no_flush, built beside the program by the bench tools, preloaded."""
    library = os.path.join(os.path.dirname(binary), "bench", "libbench_no_flush.so")
    return {**os.environ, "LD_PRELOAD": library}


def peer_on(path, argv, cwd, env=None):
    """A peer program with the line end at `path` as its standard input and output."""
    fd = raw_open(path)
    p = subprocess.Popen(argv, cwd=cwd, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL, env=env)
    os.close(fd)
    return p


def stop(process, seconds=2):
    """Ends a peer that is done with its part; kills it when it does not end."""
    try:
        wait_exit(process, seconds)
    except RuntimeError:
        process.wait()


def peak_while_running(process, interval=0.02):
    """Follows a running process to its end; its peak resident KiB."""
    peak = 0
    while process.poll() is None:
        try:
            peak = max(peak, proc_figures(process.pid)[2])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            break
        time.sleep(interval)
    return peak
