"""Idle cost: CPU time and wake-ups (context switches) over a window of seconds
while nothing happens. ZEK waits at the prompt, in terminal mode, in listen
and in host mode for a caller, on its own pseudo-terminal line whose far end
the bench holds open and keeps silent (listen and the prompt with the far end
closed, as before a call). picocom and tio wait on a pseudo-terminal line
joined by socat whose far end is silent. All of them are measured in the same
windows, side by side: idle programs do not disturb each other. CPU time is
the scheduler's nanosecond count (schedstat), so that a program waking now and
then shows its cost, where clock ticks would round it to 0."""
import os, time

from harness import Line, Screen, Zek, median, raw_open

IDLE_CPU_MS = 1.0  # CPU in one window that still counts as idle
SETTLE = 1.0  # seconds after a program reached its waiting state


class ZekWaiting:
    def __init__(self, binary, work, name, statement, far_end_open):
        where = work.sub("idle-" + name)
        link = os.path.join(where, "line")
        self.program = Zek(binary, "pty:" + link, where)
        self.far = raw_open(link) if far_end_open else None
        if statement:
            self.program.type(statement + "\r")

    def close(self):
        self.program.type(b"\x1f\x1f")  # leaves terminal mode; harmless elsewhere
        if self.far is not None:
            os.close(self.far)
        os.kill(self.program.pid, 15)
        self.program.finish(5)


class PeerWaiting:
    def __init__(self, work, name, argv):
        self.line = Line(work.path, "idle-" + name)
        self.program = Screen(argv + [self.line.a])

    def close(self):
        os.kill(self.program.pid, 15)
        self.program.finish(5)
        self.line.close()


def measure(binary, work, windows, seconds, say):
    waiting = {
        "zek prompt": ZekWaiting(binary, work, "prompt", "", False),
        "zek term": ZekWaiting(binary, work, "term", "term", True),
        "zek listen": ZekWaiting(binary, work, "listen", "listen", False),
        "zek host": ZekWaiting(binary, work, "host", "remote", True),
        "picocom": PeerWaiting(work, "picocom", ["picocom", "-q", "--noreset", "--nolock"]),
        "tio": PeerWaiting(work, "tio", ["tio", "--mute"]),
    }
    cpu = {k: [] for k in waiting}
    wakes = {k: [] for k in waiting}
    try:
        time.sleep(SETTLE + 1.0)
        for w in range(windows):
            before = {k: v.program.figures() for k, v in waiting.items()}
            time.sleep(seconds)
            after = {k: v.program.figures() for k, v in waiting.items()}
            for k in waiting:
                cpu[k].append(after[k][0] - before[k][0])
                wakes[k].append(after[k][1] - before[k][1])
            say(f"  idle window {w + 1}: " +
                ", ".join(f"{k} {wakes[k][-1]}" for k in waiting) + " wake-ups")
    finally:
        for v in waiting.values():
            v.close()
    rows = []
    states = [("prompt", "at the prompt"), ("term", "in terminal mode, silent line"),
              ("listen", "in listen"), ("host", "in host mode, waiting for the caller")]
    peers = ["picocom", "tio"]
    for key, words in states:
        for i, peer in enumerate(peers):
            # Each state beside picocom; the prompt beside tio as well.
            if i == 1 and key != "prompt":
                continue
            # On a pseudo-terminal listen sleeps until a ring or a key, as the
            # others sleep: no wake-up of its own.
            goal = 0
            rows.append({"figure": f"idle {words}: wake-ups in {seconds:g} s", "unit": "wake-ups",
                         "short": f"{key} wake-ups",
                         "zek": median(wakes["zek " + key]), "peer": median(wakes[peer]),
                         "peer_name": peer, "better": "lower", "goal_abs": goal})
        rows.append({"figure": f"idle {words}: CPU in {seconds:g} s", "unit": "ms",
                     "short": f"{key} CPU ms",
                     "zek": 1000 * median(cpu["zek " + key]), "peer": 1000 * median(cpu["picocom"]),
                     "peer_name": "picocom", "better": "lower",
                     "goal_abs": IDLE_CPU_MS})
    return rows
