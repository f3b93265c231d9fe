#!/usr/bin/env python3
"""CPU time and wake-ups of an idle build/zek over a number of seconds.

Runs the program at its prompt in a pseudo-terminal of its own with its line on
a pseudo-terminal nobody opens, and reads its CPU time and context switches
from /proc. An idle program sleeps in poll(): it should use no CPU and wake up
0 times. With the word listen after the seconds, the program waits for a call
instead: it wakes only at the few deadlines of each 1.3 s cycle (the counter,
the end of the ring watch, the end of the DTR rest) and should use no CPU
either."""
import os, pty, sys, time

def proc_figures(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return ticks / os.sysconf("SC_CLK_TCK"), switches

def drain(fd):
    import select
    while select.select([fd], [], [], 0.2)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return

def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/zek"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    listen = len(sys.argv) > 3 and sys.argv[3] == "listen"
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["ZEK_COM1"] = "pty"
        os.execv(binary, [binary])
    time.sleep(1.0)
    drain(fd)
    if listen:
        os.write(fd, b"listen\r")
        time.sleep(0.5)
        drain(fd)
    cpu0, sw0 = proc_figures(pid)
    time.sleep(seconds)
    cpu1, sw1 = proc_figures(pid)
    if listen:
        os.write(fd, b"x")
        time.sleep(1.5)
    os.write(fd, b"bye\r")
    drain(fd)
    os.waitpid(pid, 0)
    where = "in listen" if listen else "at the prompt"
    print(f"idle {where} for {seconds:.0f} s: cpu {cpu1 - cpu0:.3f} s, wake-ups {sw1 - sw0}")

if __name__ == "__main__":
    main()
