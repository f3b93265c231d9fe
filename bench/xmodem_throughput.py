#!/usr/bin/env python3
"""Throughput of XMODEM transfers: build/zek against lrzsz, beside lrzsz against
itself, over pseudo-terminal pairs, in the same run.

    bench/xmodem_throughput.py [build/zek] [MiB=4] [pause=1150]

Three transfers of the same random file:
  lrzsz -> lrzsz   sx on one side of a pty pair, rx on the other (the reference)
  lrzsz -> zek     sx on zek's line, zek's rn receiving
  zek -> lrzsz     zek's sn sending, rx on zek's line
Each line shows the seconds, the throughput, the ratio to the reference, and
for zek its CPU time and context switches during the transfer: waiting for an
answer sleeps in poll(), so the CPU time stays a small part of the time, and
a last line shows zek waiting five seconds for a receiver that never comes.
rx waits for a second of quiet after the end of a file before it answers;
that second is part of the reference and of zek -> lrzsz alike."""
import os, pty, select, subprocess, sys, tempfile, time, tty

def proc_figures(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return cpu, switches

class Zek:
    """build/zek in a pseudo-terminal of its own, its line linked at `link`."""
    def __init__(self, binary, cwd, link, pause):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.environ["ZEK_COM1"] = "pty:" + link
            os.execv(binary, [binary])
        self.screen = b""
        self.expect(b">>")
        self.type(f"set pause {pause}\r")
        self.expect(b">>")

    def type(self, text):
        os.write(self.fd, text.encode())

    def pump(self, timeout):
        if select.select([self.fd], [], [], timeout)[0]:
            try:
                self.screen += os.read(self.fd, 65536)
            except OSError:
                pass

    def expect(self, text, seconds=600):
        end = time.monotonic() + seconds
        while text not in self.screen:
            if time.monotonic() > end:
                raise RuntimeError(f"no {text!r} on the screen: {self.screen[-300:]!r}")
            self.pump(0.2)
        self.screen = self.screen[self.screen.index(text) + len(text):]

    def wait_peer(self, peer):
        while peer.poll() is None:
            self.pump(0.05)

    def close(self):
        self.type("bye\r")
        os.waitpid(self.pid, 0)

def raw(fd):
    tty.setraw(fd)

def open_line(path):
    """The far end of zek's line, opened before the transfer starts: bytes
    that zek sends while nobody has it open are dropped, as a modem without
    a call drops them."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    raw(fd)
    return fd

def peer_on(fd, args, cwd):
    """sx straight on a pseudo-terminal."""
    return subprocess.Popen(args, cwd=cwd, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL)

def relayed_peer_on(fd, args, cwd):
    """rx behind socat: rx flushes its terminal after each ACK and when it
    exits, which on a pseudo-terminal loses its last ACK now and then; on
    socat's socket pair it cannot."""
    command = " ".join(args)
    return subprocess.Popen(["socat", "-b", "65536", f"FD:{fd}", f"EXEC:{command}"], cwd=cwd,
                            pass_fds=(fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

def lrzsz_reference(src, dst, name):
    master, slave = os.openpty()
    raw(master)
    raw(slave)
    start = time.monotonic()
    rx = relayed_peer_on(master, ["rx", "-q", name], dst)
    sx = subprocess.Popen(["sx", "-q", name], cwd=src, stdin=slave, stdout=slave,
                          stderr=subprocess.DEVNULL)
    sx.wait()
    rx.wait()
    seconds = time.monotonic() - start
    os.close(master)
    os.close(slave)
    return seconds, rx.returncode == 0 and sx.returncode == 0

def zek_transfer(binary, pause, here, command, waiting, start_peer, peer_argv, peer_dir,
                 timed_to_peer_end):
    """One transfer between zek (working in `here`) and an lrzsz peer: its time,
    whether the peer succeeded, and zek's CPU time and wake-ups meanwhile. The
    sender's time runs until the receiver has ended (it has everything then)."""
    link = os.path.join(here, "line")
    z = Zek(binary, here, link, pause)
    fd = open_line(link)
    z.type(command)
    z.expect(waiting)
    cpu0, sw0 = proc_figures(z.pid)
    start = time.monotonic()
    peer = start_peer(fd, peer_argv, peer_dir)
    z.expect(b"Transfer complete")
    if timed_to_peer_end:
        z.wait_peer(peer)
    seconds = time.monotonic() - start
    cpu1, sw1 = proc_figures(z.pid)
    z.wait_peer(peer)
    z.expect(b">>")
    os.close(fd)
    z.close()
    return seconds, peer.returncode == 0, cpu1 - cpu0, sw1 - sw0

def zek_receives(binary, pause, src, dst, name):
    return zek_transfer(binary, pause, dst, f"rn {name}\r", b"Waiting to receive", peer_on,
                        ["sx", "-q", name], src, False)

def zek_sends(binary, pause, src, dst, name):
    return zek_transfer(binary, pause, src, f"sn {name}\r", b"Waiting to send",
                        relayed_peer_on, ["rx", "-q", name], dst, True)

def zek_waits(binary, src, name, seconds=5):
    """CPU time and wake-ups while zek's sn waits for a receiver that is not there."""
    link = os.path.join(src, "line")
    z = Zek(binary, src, link, 1150)
    fd = open_line(link)
    z.type(f"sn {name}\r")
    z.expect(b"Waiting to send")
    time.sleep(0.5)
    cpu0, sw0 = proc_figures(z.pid)
    time.sleep(seconds)
    cpu1, sw1 = proc_figures(z.pid)
    os.write(fd, b"\x18\x18")  # the receiver gives up: the start wait ends
    z.expect(b">>")
    os.close(fd)
    z.close()
    return cpu1 - cpu0, sw1 - sw0

def same(a, b, size):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read()[:size] == g.read()[:size]

def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/zek")
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 4
    pause = int(sys.argv[3]) if len(sys.argv) > 3 else 1150
    size = int(mib * 1024 * 1024)
    with tempfile.TemporaryDirectory() as top:
        src, ref, got, out = (os.path.join(top, d) for d in ("src", "ref", "got", "out"))
        for d in (src, ref, got, out):
            os.mkdir(d)
        name = "payload.bin"
        with open(os.path.join(src, name), "wb") as f:
            f.write(os.urandom(size))
        print(f"{mib:g} MiB over pseudo-terminals, pause {pause}")
        t_ref, ok = lrzsz_reference(src, ref, name)
        ok = ok and same(os.path.join(src, name), os.path.join(ref, name), size)
        print(f"  lrzsz -> lrzsz  {t_ref:7.2f} s  {size / t_ref / 1024:8.1f} KiB/s"
              f"  {'ok' if ok else 'FAILED'}")
        results = [("lrzsz -> zek  ", zek_receives(binary, pause, src, got, name), got),
                   ("zek -> lrzsz  ", zek_sends(binary, pause, src, out, name), out)]
        for label, (t, ok, cpu, switches), where in results:
            ok = ok and same(os.path.join(src, name), os.path.join(where, name), size)
            print(f"  {label}  {t:7.2f} s  {size / t / 1024:8.1f} KiB/s  ratio {t_ref / t:5.2f}"
                  f"  zek cpu {cpu:5.2f} s, switches {switches}  {'ok' if ok else 'FAILED'}")
        cpu, switches = zek_waits(binary, src, name)
        print(f"  zek waiting 5 s for a receiver: cpu {cpu:.3f} s, wake-ups {switches}")

if __name__ == "__main__":
    main()
