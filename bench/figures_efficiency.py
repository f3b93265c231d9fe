"""XMODEM efficiency on a slow line: the relay of relay.py passes bytes at
9600 baud in each direction, and times the blocks on the line. Efficiency is
the payload (128 bytes for each new block) per second from the start of the
first block to the end of the last, as a fraction of the line's byte rate.
The protocol's own limit is 128 of every 132 bytes; what the two ends take to
answer and to send the next block comes off it."""
import json, os, subprocess, sys, time

from harness import Zek, median, peer_on, stop

RATE = 9600
LIMIT = 128 / 132
NAME = "slow.bin"


class Relay:
    def __init__(self, where):
        self.a = os.path.join(where, "slow-a")
        self.b = os.path.join(where, "slow-b")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relay.py")
        self.process = subprocess.Popen([sys.executable, script, str(RATE), self.a, self.b],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the relay did not start")

    def finish(self):
        """Stops the relay; the efficiency of the blocks it carried."""
        self.process.terminate()
        report = json.loads(self.process.stdout.readline())
        self.process.wait()
        if not report["new_blocks"] or report["last_end"] is None:
            raise RuntimeError("no block crossed the slow line")
        seconds = report["last_end"] - report["first_start"]
        return report["new_blocks"] * 128 / seconds / (RATE / 10)


class SlowTransfers:
    def __init__(self, binary, work, size):
        self.binary, self.work = binary, work
        self.src = work.sub("slow-src")
        with open(os.path.join(self.src, NAME), "wb") as f:
            f.write(os.urandom(size))

    def _dst(self, name):
        where = self.work.sub(name)
        if os.path.exists(os.path.join(where, NAME)):
            os.unlink(os.path.join(where, NAME))
        return where

    def lrzsz(self):
        dst = self._dst("slow-ref")
        relay = Relay(self.work.path)
        sx = peer_on(relay.a, ["sx", "-q", NAME], self.src)
        rx = peer_on(relay.b, ["rx", "-q", NAME], dst)
        rx.wait(600)
        stop(sx)
        return relay.finish()

    def zek(self):
        dst = self._dst("slow-zek")
        relay = Relay(self.work.path)
        sender = Zek(self.binary, relay.a, self.src)
        receiver = Zek(self.binary, relay.b, dst)
        sender.type(f"sn {NAME}\r")
        sender.expect(b"Waiting to send")
        time.sleep(0.2)
        receiver.type(f"rn {NAME}\r")
        receiver.expect(b"Transfer complete", 600)
        sender.expect(b"Transfer complete", 60)
        receiver.expect(b">>")
        sender.expect(b">>")
        receiver.leave()
        sender.leave()
        return relay.finish()


def measure(binary, work, runs, kib, say):
    t = SlowTransfers(binary, work, int(kib * 1024))
    zek, ref = [], []
    for r in range(runs):
        ref.append(t.lrzsz())
        zek.append(t.zek())
        say(f"  9600 baud run {r + 1}: sx -> rx {100 * ref[-1]:.2f} %, zek -> zek {100 * zek[-1]:.2f} %")
    return [{"figure": f"XMODEM efficiency at {RATE} baud, {kib:g} KiB (limit {100 * LIMIT:.2f} %)",
             "unit": "%", "short": "9600 baud efficiency", "zek": 100 * median(zek), "peer": 100 * median(ref),
             "peer_name": "sx -> rx", "better": "higher", "goal_abs": 100 * LIMIT * 0.98}]
