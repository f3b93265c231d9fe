"""XMODEM efficiency on a slow line: the relay of relay.py passes bytes at
9600 baud in each direction, and times the blocks on the line. Efficiency is
the payload (128 bytes for each new block) per second from the start of the
first block to the end of the last, as a fraction of the line's byte rate.
The protocol's own limit is 128 of every 132 bytes (1024 of every 1029 with
1K CRC blocks); what the two ends take to answer and to send the next block
comes off it."""
import json, os, subprocess, sys, time

from harness import Zek, median, peer_on, stop

RATE = 9600
LIMIT = 128 / 132
LIMIT_1K = 1024 / 1029
NAME = "slow.bin"


class Relay:
    def __init__(self, where, crc=False):
        self.a = os.path.join(where, "slow-a")
        self.b = os.path.join(where, "slow-b")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relay.py")
        argv = [sys.executable, script, str(RATE), self.a, self.b] + (["crc"] if crc else [])
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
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
        return report["payload"] / seconds / (RATE / 10)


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

    def zek(self, large=False):
        dst = self._dst("slow-zek")
        relay = Relay(self.work.path, crc=large)
        sender = Zek(self.binary, relay.a, self.src)
        receiver = Zek(self.binary, relay.b, dst)
        if large:
            sender.command("set block 1k")
            receiver.command("set crc on")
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
    zek, ref, large = [], [], []
    for r in range(runs):
        ref.append(t.lrzsz())
        zek.append(t.zek())
        large.append(t.zek(large=True))
        say(f"  9600 baud run {r + 1}: sx -> rx {100 * ref[-1]:.2f} %, zek -> zek {100 * zek[-1]:.2f} %"
            f", zek -> zek 1K {100 * large[-1]:.2f} %")
    return [{"figure": f"XMODEM efficiency at {RATE} baud, {kib:g} KiB (limit {100 * LIMIT:.2f} %)",
             "unit": "%", "short": "9600 baud efficiency", "zek": 100 * median(zek), "peer": 100 * median(ref),
             "peer_name": "sx -> rx", "better": "higher", "goal_abs": 100 * LIMIT * 0.98},
            {"figure": f"XMODEM-1K efficiency at {RATE} baud, {kib:g} KiB "
                       f"(limit {100 * LIMIT_1K:.2f} %)",
             "unit": "%", "short": "9600 baud 1K efficiency", "zek": 100 * median(large),
             "peer": 100 * LIMIT_1K, "peer_name": "protocol limit", "better": "higher",
             "goal_abs": 100 * LIMIT_1K * 0.985}]
