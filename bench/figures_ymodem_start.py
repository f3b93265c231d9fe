"""YMODEM into a receiver that asks for the data on its own cycle, as a boot
loader's loady does: it acknowledges the name block and sends its next 'C'
only 4.75 s later (taking a block that comes before it). ZEK's sb beside
lrzsz's sb -k, the same file and the same scripted receiver, in alternating
pairs.

The line: two pseudo-terminals joined by socat; the sender on one end, the
receiver (a thread here) on the other. The time runs from the name block's
arrival to the receiver's ACK of the batch's empty name block: what the
request cycle after the name costs, plus the data. Each file received is
checked against the one sent (cut to the length in its name block)."""
import os, select, threading, time

from harness import Line, Zek, peer_on, raw_open, stop
from pairs import alternate, pair_row

NAME = "board.bin"
CYCLE = 4.75  # seconds between the receiver's requests for the data
SOH, STX, EOT, ACK, NAK, CAN = 1, 2, 4, 6, 0x15, 0x18


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


class CycleReceiver:
    """A YMODEM receiver with CRC on one end of the line. It asks for the name
    block with 'C' every second, for the data only every CYCLE seconds (a
    block that comes first is taken), for the next name block at once."""

    def __init__(self, path):
        self.fd = raw_open(path)
        self.buf = b""
        self.data = b""
        self.length = None
        self.named_at = None
        self.ended_at = None
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _byte(self, deadline):
        while not self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                self.buf += os.read(self.fd, 65536)
        b, self.buf = self.buf[0], self.buf[1:]
        return b

    def _take(self, count, deadline):
        out = bytearray()
        while len(out) < count:
            b = self._byte(deadline)
            if b is None:
                return None
            out.append(b)
        return bytes(out)

    def _block(self, every, give_up=60):
        """The next block (number, data), asking with 'C' every `every`
        seconds while nothing comes; EOT as (None, None)."""
        end = time.monotonic() + give_up
        while time.monotonic() < end:
            head = self._byte(time.monotonic() + every)
            if head is None:
                os.write(self.fd, b"C")
                continue
            if head == EOT:
                return None, None
            if head not in (SOH, STX):
                continue
            size = 1024 if head == STX else 128
            rest = self._take(2 + size + 2, time.monotonic() + 1)
            if rest is None or rest[0] + rest[1] != 255:
                os.write(self.fd, bytes([NAK]))
                continue
            data = rest[2:2 + size]
            if crc16(data) != (rest[-2] << 8 | rest[-1]):
                os.write(self.fd, bytes([NAK]))
                continue
            return rest[0], data
        raise RuntimeError("no block came")

    def _run(self):
        try:
            os.write(self.fd, b"C")
            number, name = self._block(1.0)
            self.named_at = time.monotonic()
            self.length = int(name.split(b"\0")[1].split(b" ")[0])
            os.write(self.fd, bytes([ACK]))
            expected, every = 1, CYCLE
            while True:
                number, data = self._block(every)
                if number is None:
                    os.write(self.fd, bytes([ACK]))
                    break
                if number == expected & 0xFF:
                    self.data += data
                    expected += 1
                os.write(self.fd, bytes([ACK]))
                every = 10.0
            os.write(self.fd, b"C")  # the next name block, at once
            number, name = self._block(1.0)
            os.write(self.fd, bytes([ACK]))
            self.ended_at = time.monotonic()
            if number != 0 or name[0] != 0:
                raise RuntimeError("a second file where the batch's end was due")
        except Exception as e:  # noqa: BLE001 - reported by the run
            self.error = e

    def result(self, sent, seconds=60):
        self.thread.join(seconds)
        os.close(self.fd)
        if self.error or self.ended_at is None:
            raise RuntimeError(f"the receiver failed: {self.error}")
        if self.data[:self.length] != sent:
            raise RuntimeError("the file received differs from the one sent")
        return self.ended_at - self.named_at


def measure(binary, work, runs, kib, say):
    src = work.sub("ystart-src")
    sent = os.urandom(int(kib * 1024))
    with open(os.path.join(src, NAME), "wb") as f:
        f.write(sent)

    def zek_run():
        line = Line(work.path, "ystart")
        try:
            z = Zek(binary, line.a, src)
            z.type(f"sb {NAME}\r")
            z.expect(b"Waiting to send")
            r = CycleReceiver(line.b)
            seconds = r.result(sent)
            z.expect(b"End of BATCH", 30)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        return seconds

    def lrzsz_run():
        line = Line(work.path, "ystart")
        try:
            sb = peer_on(line.a, ["sb", "-q", "-k", NAME], src)
            time.sleep(0.2)  # sb opens its line before the first request
            r = CycleReceiver(line.b)
            seconds = r.result(sent)
            stop(sb, 10)
        finally:
            line.close()
        return seconds

    pairs = alternate(runs, zek_run, lrzsz_run)
    for i, (a, b) in enumerate(pairs):
        say(f"  YMODEM into a {CYCLE} s request cycle pair {i + 1}: ZEK {a:.2f} s, sb -k {b:.2f} s")
    return [pair_row(pairs, lambda s: s,
                     figure=f"YMODEM sb into a receiver with a {CYCLE} s request cycle, "
                            f"{kib:g} KiB, name to end",
                     unit="s", peer_name="lrzsz sb -k", better="lower", goal_ratio=0.5,
                     short="YMODEM start cycle")]
