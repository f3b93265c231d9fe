"""The log of terminal mode under a flood: the same text as the terminal
figures (two pseudo-terminals joined by socat, the screen read by
bench_screen_reader), with `log FILE` on. Beside tio writing its --log file,
and beside ZEK's own display without the log, which tells what the log
costs. Each log file is compared with what was sent."""
import os

from figures_terminal import LEAVE_TERM, LEAVE_TIO, Floods, timed_flood
from harness import Line, Zek
from pairs import alternate, pair_row


class LogFloods(Floods):
    def zek_on(self, data, command):
        where = self.work.sub("flood-log")
        log = os.path.join(where, "flood.log")
        if os.path.exists(log):
            os.unlink(log)
        line = Line(self.work.path, "flood")
        try:
            z = Zek(self.binary, line.a, where)
            z.type(command + "term\r")
            z.expect(b"to Quit")
            result = timed_flood(z, self.reader, line.b, data)
            z.type(LEAVE_TERM)
            z.expect(b">>")
            z.leave()
        finally:
            line.close()
        if command:
            with open(log, "rb") as f:
                result["equal"] = f.read() == data
        return result

    def zek_log(self):
        return self.zek_on(self.data, "log flood.log; ")

    def zek_display(self):
        return self.zek_on(self.data, "")

    def tio_log(self):
        log = os.path.join(self.work.sub("flood-peer"), "tio.log")
        if os.path.exists(log):
            os.unlink(log)
        result = self.peer(["tio", "--log", "--log-file", log], b"Connected", LEAVE_TIO,
                           self.data)
        with open(log, "rb") as f:
            result["equal"] = f.read() == self.data
        return result


def measure(binary, reader, work, runs, megabytes, say):
    f = LogFloods(binary, reader, work, int(megabytes * 1e6))
    show = lambda r: (f"{r['rate']:.1f} MB/s" + ("" if r["exact"] else f" ({r['count']} bytes shown)")
                      + ("" if r.get("equal", True) else " FILE DIFFERS"))

    def paired(name, zek, peer):
        pairs = alternate(runs, zek, peer)
        for i, (a, b) in enumerate(pairs):
            say(f"  {name} pair {i + 1}: ZEK {show(a)}, peer {show(b)}")
        return pairs

    rate = lambda r: r["rate"]
    rows = []
    mb = f"{len(f.data) / 1e6:.0f} MB"
    pairs = paired("log vs tio --log", f.zek_log, f.tio_log)
    rows.append(pair_row(pairs, rate, figure=f"log of {mb}", unit="MB/s",
                         peer_name="tio --log", short="log vs tio", better="higher",
                         goal_ratio=1.0))
    lost_tio = sum(not b["equal"] for _, b in pairs)
    lost_zek = sum(not a["equal"] for a, _ in pairs)
    pairs = paired("log vs display alone", f.zek_log, f.zek_display)
    rows.append(pair_row(pairs, rate, figure=f"log of {mb} beside the display alone",
                         unit="MB/s", peer_name="ZEK without log", short="log vs no log", better="higher",
                         goal_ratio=0.9, note="the log costs under 10 %"))
    lost_zek += sum(not a["equal"] for a, _ in pairs)
    rows.append({"figure": "log: runs whose file differs from what was sent", "unit": "runs",
                 "zek": lost_zek, "peer": lost_tio, "peer_name": "tio --log", "better": "lower",
                 "goal_abs": 0, "runs": 2 * len(pairs)})
    return rows
