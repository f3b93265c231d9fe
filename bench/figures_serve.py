"""The host as a service: zek --serve under systemd's socket activator, one
program per call. Callers served per second (each connects, waits for the
prompt, says bye and waits for the close; CALLERS_AT_ONCE of them side by
side) and the peak resident memory of one served program at its prompt.
There is no peer program: the rows stand alone.
"""
import os, shutil, socket, subprocess, threading, time

from harness import median, proc_figures

CALLERS_AT_ONCE = 8


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_service(binary, where):
    port = free_port()
    p = subprocess.Popen(["systemd-socket-activate", "--inetd", "-a", "-l",
                          f"127.0.0.1:{port}", "--setenv=ZEK_HISTORY=off", binary, "--serve"],
                         cwd=where, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            break
        except OSError:
            time.sleep(0.01)
    return p, port


def read_until(s, text, seconds=20):
    got, end = b"", time.monotonic() + seconds
    while text not in got:
        s.settimeout(max(0.01, end - time.monotonic()))
        piece = s.recv(65536)
        if not piece:
            raise RuntimeError("the call ended before " + repr(text))
        got += piece
    return got


def one_call(port):
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        read_until(s, b"C=>")
        s.sendall(b"bye\r\n")
        s.settimeout(10)
        while s.recv(65536):
            pass


def served_child(activator):
    """The served program of the call that is up now (the activator's child)."""
    try:
        with open(f"/proc/{activator}/task/{activator}/children") as f:
            kids = f.read().split()
        return int(kids[0]) if kids else None
    except OSError:
        return None


def memory_of_one(port, activator):
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        read_until(s, b"C=>")
        time.sleep(0.2)
        pid = served_child(activator)
        peak = proc_figures(pid)[2] if pid else None
        s.sendall(b"bye\r\n")
        s.settimeout(10)
        while s.recv(65536):
            pass
    return peak


def rate(port, calls):
    per_thread = max(1, calls // CALLERS_AT_ONCE)
    errors = []

    def caller():
        try:
            for _ in range(per_thread):
                one_call(port)
        except Exception as e:  # a call that fails spoils the figure
            errors.append(e)

    began = time.monotonic()
    threads = [threading.Thread(target=caller) for _ in range(CALLERS_AT_ONCE)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - began
    if errors:
        raise RuntimeError(f"{len(errors)} callers failed: {errors[0]}")
    return per_thread * CALLERS_AT_ONCE / seconds


def measure(binary, work, runs, calls, say):
    if shutil.which("systemd-socket-activate") is None:
        say("  serve: systemd-socket-activate is missing; no rows")
        return []
    where = work.sub("serve")
    rates, peaks = [], []
    for _ in range(runs):
        p, port = start_service(binary, where)
        try:
            peaks.append(memory_of_one(port, p.pid))
            rates.append(rate(port, calls))
        finally:
            p.terminate()
            p.wait(10)
    say("  serve: " + ", ".join(f"{r:.0f}" for r in rates) + " callers/s; peak " +
        ", ".join(str(k) for k in peaks) + " KiB")
    return [
        {"figure": f"--serve: callers served per second ({CALLERS_AT_ONCE} at once)",
         "unit": "calls/s", "short": "callers served", "zek": median(rates), "peer": None,
         "peer_name": "-", "better": "higher", "runs": runs},
        {"figure": "--serve: peak memory of one served program", "unit": "KiB",
         "short": "memory per caller", "zek": median(peaks), "peer": None, "peer_name": "-",
         "better": "lower", "runs": runs},
    ]
