"""Start-up: the time from the start of the program to its first prompt (for
picocom, to its "Terminal ready"), each in a pseudo-terminal of its own, and
the peak resident memory once it waits there."""
import os, time

from harness import Line, Screen, median

SETTLE = 0.3  # seconds at the prompt before the memory is read


def zek_start(binary, work):
    where = work.sub("start-zek")
    s = Screen([binary], env={"ZEK_COM1": "pty:" + os.path.join(where, "line")}, cwd=where)
    seconds = s.expect(b">>", 20) - s.started
    time.sleep(SETTLE)
    peak = s.figures()[2]
    s.type("bye\r")
    s.finish(5)
    return seconds, peak


def picocom_start(work):
    line = Line(work.path, "start")
    try:
        s = Screen(["picocom", "--noreset", "--nolock", line.a])
        seconds = s.expect(b"Terminal ready", 20) - s.started
        time.sleep(SETTLE)
        peak = s.figures()[2]
        s.type(b"\x01\x18")
        s.finish(5)
    finally:
        line.close()
    return seconds, peak


def measure(binary, work, runs, say, transfer_peaks=None):
    zek, pico = [], []
    for _ in range(runs):
        pico.append(picocom_start(work))
        zek.append(zek_start(binary, work))
    say("  start-up: zek " + ", ".join(f"{1000 * s:.1f}" for s, _ in zek) + " ms; picocom " +
        ", ".join(f"{1000 * s:.1f}" for s, _ in pico) + " ms")
    rows = [
        {"figure": "start-up: time to the first prompt", "unit": "ms", "short": "start-up time",
         "zek": 1000 * median([s for s, _ in zek]), "peer": 1000 * median([s for s, _ in pico]),
         "peer_name": "picocom", "better": "lower"},
        {"figure": "peak memory at the prompt", "unit": "KiB", "short": "memory at the prompt",
         "zek": median([p for _, p in zek]), "peer": median([p for _, p in pico]),
         "peer_name": "picocom", "better": "lower"},
    ]
    if transfer_peaks and transfer_peaks.get("zek_transfer_peak_kib"):
        rows.append({"figure": "peak memory during a transfer", "unit": "KiB",
                     "short": "memory in a transfer",
                     "zek": transfer_peaks["zek_transfer_peak_kib"],
                     "peer": transfer_peaks.get("rx_transfer_peak_kib"),
                     "peer_name": "rx", "better": "lower"})
    return rows
