#!/usr/bin/env python3
"""Terminal mode under a flood: the time to show 20 MB that arrive on the line
as fast as the far end can write them, for build/zek and for picocom on the
same kind of line (a pseudo-terminal), measured in one run so that the ratio
holds on any machine. Then the same stream captured by zek in xon mode with a
far end that honours XON/XOFF, and the capture file compared with what was
sent.

Usage: bench/terminal_flood.py [build/zek] [megabytes]"""
import os, pty, select, shutil, sys, tempfile, threading, time, tty

from harness import raw_open, write_honouring_xoff, write_plain

MARKER = b"END-OF-FLOOD"


def flood(megabytes):
    line = b"".join(b"%07d the quick brown fox jumps over the lazy dog 0123456789\r\n" % i
                    for i in range(1000))
    size = megabytes * 1024 * 1024
    data = (line * (size // len(line) + 1))[:size]
    return data + b"\r\n" + MARKER


def read_until(fd, marker, seconds):
    """Reads what a program shows until `marker`; the bytes read, or None."""
    tail, total, deadline = b"", 0, time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not select.select([fd], [], [], 0.5)[0]:
            continue
        try:
            chunk = os.read(fd, 1 << 16)
        except OSError:
            return None
        total += len(chunk)
        tail = (tail + chunk)[-256:]
        if marker in tail:
            return total
    return None


def start_zek(binary, link, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["ZEK_COM1"] = "pty:" + link
        os.execv(binary, [binary])
    if read_until(fd, b"C>>", 10) is None:
        sys.exit("zek did not reach its prompt")
    return pid, fd


def type_and_wait(fd, keys, shown, seconds=10):
    os.write(fd, keys)
    if read_until(fd, shown, seconds) is None:
        sys.exit("zek did not show %r" % shown)


def timed_display(screen_fd, line_fd, data, writer):
    start = time.monotonic()
    thread = threading.Thread(target=writer, args=(line_fd, data))
    thread.start()
    shown = read_until(screen_fd, MARKER, 600)
    elapsed = time.monotonic() - start
    thread.join()
    if shown is None:
        sys.exit("the end of the flood was not shown")
    return elapsed


def zek_display(binary, data, work):
    link = os.path.join(work, "line")
    pid, fd = start_zek(binary, link, work)
    far = raw_open(link)
    type_and_wait(fd, b"term\r", b"to Quit")
    elapsed = timed_display(fd, far, data, write_plain)
    os.write(fd, b"\x1f\x1f")
    type_and_wait(fd, b"bye\r", b"bye")
    os.close(far)
    os.waitpid(pid, 0)
    return elapsed


def picocom_display(data):
    master, slave = os.openpty()
    tty.setraw(master)
    port = os.ttyname(slave)
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("picocom", ["picocom", "-q", "--noreset", "--nolock", "-b", "115200", port])
    time.sleep(1.0)
    while select.select([fd], [], [], 0.2)[0]:
        os.read(fd, 1 << 16)
    elapsed = timed_display(fd, master, data, write_plain)
    os.write(fd, b"\x01\x18")  # Ctrl-A Ctrl-X: leave
    os.waitpid(pid, 0)
    os.close(slave)
    os.close(master)
    return elapsed


def zek_xon_capture(binary, data, work):
    link = os.path.join(work, "line")
    capture = os.path.join(work, "flood.cap")
    pid, fd = start_zek(binary, link, work)
    far = raw_open(link)
    type_and_wait(fd, b"cap 65535; cap xon; cap open flood.cap; cap on; term\r", b"to Quit")
    counts = {"xoff": 0}
    elapsed = timed_display(fd, far, data, lambda f, d: write_honouring_xoff(f, d, counts))
    os.write(fd, b"\x1f\x1f")
    type_and_wait(fd, b"cap close\r", b"Y/N ? ")
    type_and_wait(fd, b"y", b"C>>")
    type_and_wait(fd, b"bye\r", b"bye")
    os.close(far)
    os.waitpid(pid, 0)
    with open(capture, "rb") as f:
        equal = f.read() == data
    return elapsed, counts["xoff"], equal


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/zek")
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    data = flood(megabytes)
    mb = len(data) / 1e6
    work = tempfile.mkdtemp(prefix="zek-flood-")
    try:
        zek = zek_display(binary, data, work)
        print(f"zek      shows {mb:.1f} MB in {zek:.2f} s: {mb / zek:.1f} MB/s")
        if shutil.which("picocom"):
            pico = picocom_display(data)
            print(f"picocom  shows {mb:.1f} MB in {pico:.2f} s: {mb / pico:.1f} MB/s")
            print(f"ratio zek / picocom: {pico / zek:.2f}")
        else:
            print("picocom is not installed (Debian package picocom): no ratio")
        elapsed, xoffs, equal = zek_xon_capture(binary, data, work)
        print(f"zek xon capture of {mb:.1f} MB in {elapsed:.2f} s, {xoffs} XOFF, "
              f"capture file {'equal to' if equal else 'DIFFERENT FROM'} what was sent")
        return 0 if equal else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
