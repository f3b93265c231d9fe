"""Start-up: the time from the start of the program to its first prompt (for
picocom, to its "Terminal ready"), each in a pseudo-terminal of its own, and
its memory once it waits there: the peak resident set (VmHWM), the resident
set now (RSS) and its proportional share (PSS: a page shared with other
processes counts in part, a private page whole), the figure that says what
one more copy of the program costs the machine. ZEK and picocom alternate in
pairs; the ratio is the median of the pairs'.
"""
import os, time

from harness import Line, Screen
from pairs import alternate, pair_row

SETTLE = 0.3  # seconds at the prompt before the memory is read


def zek_start(binary, work):
    where = work.sub("start-zek")
    s = Screen([binary], env={"ZEK_COM1": "pty:" + os.path.join(where, "line")}, cwd=where)
    seconds = s.expect(b">>", 20) - s.started
    time.sleep(SETTLE)
    peak = s.figures()[2]
    rss, pss = s.memory()
    s.type("bye\r")
    s.finish(5)
    return seconds, peak, rss, pss


def picocom_start(work):
    line = Line(work.path, "start")
    try:
        s = Screen(["picocom", "--noreset", "--nolock", line.a])
        seconds = s.expect(b"Terminal ready", 20) - s.started
        time.sleep(SETTLE)
        peak = s.figures()[2]
        rss, pss = s.memory()
        s.type(b"\x01\x18")
        s.finish(5)
    finally:
        line.close()
    return seconds, peak, rss, pss


def measure(binary, work, runs, say, transfer_peaks=None):
    pairs = alternate(runs, lambda: zek_start(binary, work), lambda: picocom_start(work))
    say("  start-up: zek " + ", ".join(f"{1000 * a[0]:.1f}" for a, _ in pairs) + " ms; picocom " +
        ", ".join(f"{1000 * b[0]:.1f}" for _, b in pairs) + " ms")
    rows = [
        pair_row(pairs, lambda r: 1000 * r[0], figure="start-up: time to the first prompt",
                 unit="ms", short="start-up time", peer_name="picocom", better="lower",
                 goal_ratio=1.1),
        pair_row(pairs, lambda r: r[1], figure="peak memory at the prompt", unit="KiB",
                 short="memory at the prompt", peer_name="picocom", better="lower"),
        pair_row(pairs, lambda r: r[2], figure="resident memory (RSS) at the prompt", unit="KiB",
                 short="RSS at the prompt", peer_name="picocom", better="lower"),
        pair_row(pairs, lambda r: r[3], figure="proportional memory (PSS) at the prompt",
                 unit="KiB", short="PSS at the prompt", peer_name="picocom", better="lower",
                 goal_ratio=1.5),
    ]
    if transfer_peaks and transfer_peaks.get("zek_transfer_peak_kib"):
        rows.append({"figure": "peak memory during a transfer", "unit": "KiB",
                     "short": "memory in a transfer",
                     "zek": transfer_peaks["zek_transfer_peak_kib"],
                     "peer": transfer_peaks.get("rx_transfer_peak_kib"),
                     "peer_name": "rx", "better": "lower"})
    return rows
