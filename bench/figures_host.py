"""Host mode as a caller meets it over TCP on loopback: `type` of a text file
to a caller, against the same file served by socat (as `cat` would) to the
same client; the same `type` while 64 other callers hammer the port and are
told the line is busy, against the quiet figure; and the login's answer to a
wrong password for a known and for an unknown name, on the first try of a
fresh program and on later tries (they must not tell the names apart).

The `type` against `cat` row reads with telnet (inetutils) in a terminal of
its own, as a caller would, for both sides: from the line sent to the last
line shown. The busy-callers rows read with one small socket reader, the same
for both sides."""
import os, socket, subprocess, threading, time

from harness import Screen, Zek, median
from pairs import alternate, pair_row

BUSY_CALLERS = 64
PASSWORD = "bench-password"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def text_file(path, size):
    """Writes the text; its size and its last line (without the line end)."""
    with open(path, "w") as f:
        i, n = 0, 0
        while n < size:
            line = f"line {i} of the host mode text for the bench\n"
            f.write(line)
            n += len(line)
            i += 1
    return os.path.getsize(path), line.rstrip("\n").encode()


def telnet_type(binary, where, name, last):
    """ZEK's `type` to a telnet caller; MB/s of the file as shown."""
    port = free_port()
    program = Zek(binary, f"listen:127.0.0.1:{port}", where)
    program.command("set pause 10")
    program.type("listen\r")
    program.expect(b"Waiting for call", 20)
    program.type("remote\r")
    client = Screen(["telnet", "127.0.0.1", str(port)])
    try:
        client.expect(b"C=>", 30)
        began = time.monotonic()
        client.type(f"type {name}\r")
        seen = client.expect(last, 600)
    finally:
        os.kill(client.pid, 9)
        os.kill(program.pid, 15)
        program.finish(5)
    return os.path.getsize(os.path.join(where, name)) / (seen - began) / 1e6


def telnet_cat(where, name, last):
    """The same file sent by `cat` when the same client sends a line."""
    port = free_port()
    server = subprocess.Popen(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                               f"SYSTEM:read x; exec cat {name}"], cwd=where,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    client = Screen(["telnet", "127.0.0.1", str(port)])
    try:
        client.expect(b"Escape character", 30)
        began = time.monotonic()
        client.type("go\r")
        seen = client.expect(last, 600)
    finally:
        os.kill(client.pid, 9)
        server.wait(10)
    return os.path.getsize(os.path.join(where, name)) / (seen - began) / 1e6


def read_until(sock, count, seconds=600):
    """Reads until `count` bytes have come; the bytes read."""
    sock.settimeout(seconds)
    got = 0
    while got < count:
        data = sock.recv(1 << 20)
        if not data:
            break
        got += len(data)
    return got


def read_text(sock, marker, seconds=30):
    sock.settimeout(seconds)
    seen = b""
    while marker not in seen:
        data = sock.recv(65536)
        if not data:
            break
        seen += data
    return seen


class Host:
    """ZEK answering on a listening TCP line, its caller connected and at the prompt."""

    def __init__(self, binary, where, port, telnet=True, env=None):
        self.port = port
        self.program = Zek(binary, f"listen:127.0.0.1:{port}" + ("" if telnet else ",raw"), where)
        self.program.command("set pause 10")
        self.program.type("listen\r")
        self.program.expect(b"Waiting for call", 20)
        self.sock = socket.create_connection(("127.0.0.1", port))

    def close(self):
        self.sock.close()
        os.kill(self.program.pid, 15)
        self.program.finish(5)


def zek_type(binary, where, name, size, busy=0):
    port = free_port()
    host = Host(binary, where, port)
    host.program.type("remote\r")
    read_text(host.sock, b"C=>")
    stop = threading.Event()
    hammers = [threading.Thread(target=hammer, args=(port, stop), daemon=True)
               for _ in range(busy)]
    for t in hammers:
        t.start()
    time.sleep(0.3 if busy else 0)
    began = time.monotonic()
    host.sock.sendall(f"type {name}\r".encode())
    got = read_until(host.sock, size)
    took = time.monotonic() - began
    stop.set()
    for t in hammers:
        t.join(5)
    host.close()
    return size / took / 1e6 if got >= size else None


def hammer(port, stop):
    """A caller who calls again and again while the line is busy."""
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            s.recv(256)
            s.close()
        except OSError:
            time.sleep(0.001)


def measure(binary, work, runs, mb, say):
    where = work.sub("host")
    path = os.path.join(where, "m.txt")
    size, last = text_file(path, int(mb * 1e6))
    rows = []
    pairs = alternate(runs, lambda: telnet_type(binary, where, "m.txt", last),
                      lambda: telnet_cat(where, "m.txt", last), say, "host type")
    rows.append(pair_row(pairs, lambda v: v, figure=f"host type of {mb:g} MB to a telnet caller",
                         unit="MB/s", short="host type", peer_name="cat, telnet", better="higher",
                         goal_ratio=0.5))
    busy = alternate(runs, lambda: zek_type(binary, where, "m.txt", size, BUSY_CALLERS),
                     lambda: zek_type(binary, where, "m.txt", size), say, "busy callers")
    rows.append(pair_row(busy, lambda v: v,
                         figure=f"host type of {mb:g} MB with {BUSY_CALLERS} busy callers",
                         unit="MB/s", short="busy callers", peer_name="zek quiet",
                         better="higher", goal_ratio=0.8))
    rows += measure_login(binary, work, runs, say)
    return rows


def add_caller(binary, where, callers):
    env = dict(os.environ, ZEK_CALLERS=callers)
    subprocess.run([binary, "--add-caller", "ann", "-", where], input=f"{PASSWORD}\n{PASSWORD}\n",
                   text=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)


def login_tries(binary, where, callers, names):
    """A fresh program; the seconds from each wrong password to its answer."""
    os.environ["ZEK_CALLERS"] = callers
    try:
        host = Host(binary, where, free_port())
    finally:
        del os.environ["ZEK_CALLERS"]
    host.program.type("remote\r")
    times = []
    for name in names:
        read_text(host.sock, b"Login: ")
        host.sock.sendall(name.encode() + b"\r")
        read_text(host.sock, b"Password: ")
        began = time.monotonic()
        host.sock.sendall(b"wrong\r")
        read_text(host.sock, b"Login incorrect")
        times.append(time.monotonic() - began)
    host.close()
    return times


def measure_login(binary, work, runs, say):
    where = work.sub("login")
    callers = os.path.join(where, "callers")
    if not os.path.exists(callers):
        add_caller(binary, where, callers)
    # Each program: a first try and two later ones, the names alternating.
    pairs = alternate(max(runs, 5), lambda: login_tries(binary, where, callers,
                                                        ["nobody", "ann", "nobody"]),
                      lambda: login_tries(binary, where, callers, ["ann", "nobody", "ann"]),
                      say, "login")
    first = [(u[0], k[0]) for u, k in pairs]
    later = [(median([u[1], u[2]]), k[1]) for u, k in pairs] + \
            [(u[1], median([k[0], k[2]])) for u, k in pairs]
    rows = []
    for label, p in (("first try", first), ("later tries", later)):
        rows.append(pair_row(p, lambda v: v * 1000,
                             figure=f"login answer for an unknown name, {label}",
                             unit="ms", short=f"login {label}", peer_name="known name",
                             better="lower", goal_ratio=1.1))
    return rows
