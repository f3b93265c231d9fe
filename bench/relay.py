#!/usr/bin/env python3
"""A serial line of a given baud rate between two pseudo-terminals.

    bench/relay.py RATE LINK1 LINK2 [crc]

Makes two pseudo-terminals, links their far ends at LINK1 and LINK2, and
passes every byte from one to the other as a line of RATE baud would: ten
bits a byte, one byte after the other in each direction, each handed over
when its last bit has arrived. On SIGTERM it prints, as JSON, what it saw of
XMODEM in the direction that carried blocks: the blocks, the new ones among
them, their payload, and when the first began and the last ended on the line.
Blocks start with SOH (128 data bytes) or STX (1024); with `crc` they end in
two check bytes, else in one."""
import json, os, select, signal, sys, time, tty

SOH, STX = 0x01, 0x02
DATA = {SOH: 128, STX: 1024}  # data bytes of a block by its first byte


class Direction:
    """Bytes from `src` to `dst`, each with the moment its last bit arrives."""

    def __init__(self, src, dst, byte_time, check):
        self.src, self.dst, self.byte_time, self.check = src, dst, byte_time, check
        self.pending = bytearray()  # read, not yet handed over
        self.ends = []              # when each pending byte has fully arrived
        self.line_free = 0.0        # when the line has sent what it was given
        self.frame_left = 0         # bytes of the current block still to come
        self.frame_size = 0         # all the bytes of the current block
        self.frame_number = None
        self.payload = 0            # data bytes of the new blocks
        self.last_number = None
        self.blocks = 0
        self.new_blocks = 0
        self.first_start = None
        self.last_end = None

    def take(self, data, now):
        for b in data:
            start = max(now, self.line_free)
            self.line_free = start + self.byte_time
            self.pending.append(b)
            self.ends.append(self.line_free)
            self.note(b, start, self.line_free)

    def note(self, b, start, end):
        """Follows the XMODEM framing to count blocks and time them."""
        if self.frame_left == 0:
            if b in DATA:
                self.frame_size = 3 + DATA[b] + self.check
                self.frame_left = self.frame_size - 1
                self.frame_number = None
                if self.first_start is None:
                    self.first_start = start
            return
        if self.frame_left == self.frame_size - 1:
            self.frame_number = b
        self.frame_left -= 1
        if self.frame_left == 0:
            self.blocks += 1
            if self.frame_number != self.last_number:
                self.new_blocks += 1
                self.payload += self.frame_size - 3 - self.check
            self.last_number = self.frame_number
            self.last_end = end

    def hand_over(self, now):
        n = 0
        while n < len(self.ends) and self.ends[n] <= now:
            n += 1
        if n:
            try:
                n = os.write(self.dst, bytes(self.pending[:n]))
            except BlockingIOError:
                return  # the far end's queue is full: handed over when it reads
            del self.pending[:n]
            del self.ends[:n]

    def next_due(self):
        return self.ends[0] if self.ends else None

    def report(self):
        return {"blocks": self.blocks, "new_blocks": self.new_blocks, "payload": self.payload,
                "first_start": self.first_start, "last_end": self.last_end}


class Stop(Exception):
    """SIGTERM: the measurement is over."""


def on_term(*_):
    raise Stop


def make_end(link):
    """A pseudo-terminal whose far end is linked at `link`; both ends raw. The
    relay keeps the far end open too, so that a party leaving does not hang
    it up for the next one."""
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    os.set_blocking(master, False)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    return master, slave


def relay(ways, masters):
    while True:
        dues = [d for d in (w.next_due() for w in ways) if d is not None]
        timeout = max(0.0, min(dues) - time.monotonic()) if dues else None
        readable = select.select(masters, [], [], timeout)[0]
        now = time.monotonic()
        for w in ways:
            if w.src in readable:
                try:
                    w.take(os.read(w.src, 4096), now)
                except OSError:
                    pass
            w.hand_over(time.monotonic())


def main():
    rate, link1, link2 = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    check = 2 if sys.argv[4:] == ["crc"] else 1
    byte_time = 10.0 / rate
    m1, s1 = make_end(link1)
    m2, s2 = make_end(link2)
    ways = [Direction(m1, m2, byte_time, check), Direction(m2, m1, byte_time, check)]
    signal.signal(signal.SIGTERM, on_term)
    print("ready", flush=True)
    try:
        relay(ways, [m1, m2])
    except Stop:
        pass
    carrying = max(ways, key=lambda w: w.blocks)
    report = carrying.report()
    report["byte_time"] = byte_time
    print(json.dumps(report), flush=True)
    for fd in (m1, s1, m2, s2):
        os.close(fd)
    for link in (link1, link2):
        if os.path.lexists(link):
            os.unlink(link)


if __name__ == "__main__":
    main()
