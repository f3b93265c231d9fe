#!/usr/bin/env python3
"""ZEK's speed and cost beside the programs users would pick instead, measured
in one run on this machine: idle cost beside picocom and tio, XMODEM beside
lrzsz (on pseudo-terminals joined by socat, and on a 9600-baud line), ZMODEM
beside lrzsz on the same pseudo-terminals, terminal
mode and capture under a flood beside picocom, tio and cat, start-up time and
memory. ZEK and its peer run in alternating pairs; each figure is the median
of the runs and its ratio the median of the pairs' ratios. Prints the table
and writes it to OUT/results.csv, and as a plot to OUT/results.png
(gnuplot).

    bench/run.py [--quick] [--zek build/zek] [--runs N] [--only GROUP,...] [--out bench/out]

Groups: startup, idle, terminal, log, xmodem, forms, ystart, zmodem, zmodemtty, kermit, slow, serve, host. Peers come from Debian packages:
lrzsz, socat, picocom, tio, gnuplot-nox (tools/install-deps --bench)."""
import argparse, csv, os, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import figures_efficiency, figures_idle, figures_log, figures_startup, figures_terminal
import figures_xmodem, figures_xmodem_forms, figures_ymodem_start, figures_zmodem, figures_serve
import figures_host, figures_kermit
import figures_zmodem_tty
from harness import Work
from plot import write_plot

GROUPS = ["startup", "idle", "terminal", "log", "xmodem", "forms", "ystart", "zmodem", "zmodemtty",
          "kermit", "slow", "serve", "host"]
PEERS = ["socat", "sx", "rx", "sb", "rb", "sz", "rz", "picocom", "tio", "cc", "kermit"]

# Pairs of XMODEM runs: more than the others, since a pair is short and the
# line's speed drifts.
XMODEM_RUNS = 5

# What each group moves: full run, --quick.
SIZES = {
    "idle_seconds": (10, 5),
    "flood_mb": (20, 5),
    "xmodem_mib": (4, 1),
    "zmodem_mib": (4, 1),
    "zmodem_big_mib": (64, 8),
    "zmodem_slow_kib": (64, 16),
    "kermit_mib": (2, 2),
    "kermit_slow_kib": (64, 16),
    "slow_kib": (8, 2),
    "ystart_kib": (300, 300),
    "startup_runs": (5, 3),
    "serve_calls": (400, 80),
    "host_mb": (5, 1),
}


def options():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--quick", action="store_true", help="one run of each, smaller sizes")
    p.add_argument("--zek", default=os.path.join(os.path.dirname(here), "build", "zek"))
    p.add_argument("--runs", type=int,
                   help="runs per figure (default 3, XMODEM 5; 1 with --quick)")
    p.add_argument("--only", default=",".join(GROUPS), help="groups to run, comma-separated")
    p.add_argument("--out", default=os.path.join(here, "out"))
    o = p.parse_args()
    o.xmodem_runs = o.runs or (1 if o.quick else XMODEM_RUNS)
    o.runs = o.runs or (1 if o.quick else 3)
    o.only = [g for g in o.only.split(",") if g]
    unknown = set(o.only) - set(GROUPS)
    if unknown:
        p.error("unknown group " + ", ".join(sorted(unknown)))
    o.zek = os.path.abspath(o.zek)
    return o


def size(o, key):
    full, quick = SIZES[key]
    return quick if o.quick else full


def check_tools(o):
    missing = [t for t in PEERS if shutil.which(t) is None]
    if missing:
        sys.exit("missing " + ", ".join(missing) + ": run tools/install-deps --bench")
    if not os.access(o.zek, os.X_OK):
        sys.exit(f"{o.zek} is not built: cmake -B build && cmake --build build")
    # The suite's C tools (a line's floor, a screen reader) beside the program.
    build = os.path.dirname(o.zek)
    made = subprocess.run(["cmake", "--build", build, "--target", "bench_tools"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    o.floor_tool = os.path.join(build, "bench", "bench_line_floor")
    o.screen_reader = os.path.join(build, "bench", "bench_screen_reader")
    if made.returncode != 0 or not all(os.access(t, os.X_OK) for t in (o.floor_tool,
                                                                        o.screen_reader)):
        sys.exit(f"cannot build the bench tools: cmake --build {build} --target bench_tools")


def say(text):
    print(text, flush=True)


def broken_reference(row):
    """A reference that stalled in every run, where ZEK's runs did not all
    stall, measures its own stall, not the work: such a row gets no ratio.
    Where both sides stalled in every run the pause is the line's or the
    shared receiver's (YMODEM's batch end), and the row stands."""
    s, runs = row.get("stalls"), row.get("runs")
    return (s is not None and isinstance(runs, int) and runs > 0 and s[1] >= runs
            and s[0] < runs)


def judge(row):
    """Fills in the ratio (ZEK / peer: the median of the pairs' ratios when
    the row was made of pairs), the goal's text and whether it is met. A row
    whose reference stalled in every run is marked broken instead."""
    if broken_reference(row):
        row.update(ratio=None, goal="broken reference", met=False, broken=True,
                   note=("the reference stalled in every run; " + row.get("note", "")).strip())
        return row
    zek, peer = row.get("zek"), row.get("peer")
    if "ratio" not in row:
        row["ratio"] = zek / peer if zek is not None and peer else None
    higher = row.get("better") == "higher"
    if "goal_ratio" in row and row["ratio"] is not None:
        row["goal"] = (">= " if higher else "<= ") + f"{row['goal_ratio']:g} x peer"
        row["met"] = (row["ratio"] >= row["goal_ratio"] if higher
                      else row["ratio"] <= row["goal_ratio"])
    elif "goal_abs" in row and zek is not None:
        g = row["goal_abs"]
        row["goal"] = (">= " if higher else "<= ") + f"{g:.4g}"
        row["met"] = zek >= g if higher else zek <= g
    else:
        row["goal"] = "-"
        row["met"] = None
    return row


def number(v):
    if v is None:
        return "-"
    if isinstance(v, int) or abs(v) >= 100:
        return f"{v:.0f}"
    return f"{v:.3g}" if abs(v) < 10 else f"{v:.1f}"


def stalls(row):
    """ZEK's and the peer's stalled runs, as "ZEK/peer"."""
    s = row.get("stalls")
    return "-" if s is None else f"{s[0]}/{s[1]}"


def print_table(rows):
    head = ["figure", "unit", "ZEK", "peer", "", "ratio", "runs", "stalls", "goal", "met"]
    lines = [[r["figure"], r["unit"], number(r["zek"]), number(r["peer"]), r["peer_name"],
              "-" if r["ratio"] is None else f"{r['ratio']:.2f}", str(r.get("runs", "-")),
              stalls(r), r["goal"], {True: "yes", False: "NO", None: "-"}[r["met"]]]
             for r in rows]
    widths = [max(len(x[i]) for x in [head] + lines) for i in range(len(head))]
    fmt = "  ".join("{:<%d}" % w if i in (0, 1, 4, 8) else "{:>%d}" % w
                    for i, w in enumerate(widths))
    print(fmt.format(*head))
    print("  ".join("-" * w for w in widths))
    for x in lines:
        print(fmt.format(*x))


def write_csv(rows, path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["figure", "unit", "zek", "peer_name", "peer", "ratio", "runs", "stalls",
                    "goal", "met", "note"])
        for r in rows:
            w.writerow([r["figure"], r["unit"], r["zek"], r["peer_name"], r["peer"], r["ratio"],
                        r.get("runs", ""), "" if r.get("stalls") is None else stalls(r),
                        r["goal"], {True: "yes", False: "no", None: ""}[r["met"]],
                        r.get("note", "")])


def main():
    o = options()
    check_tools(o)
    os.makedirs(o.out, exist_ok=True)
    work = Work()
    rows, peaks = [], {}
    began = time.monotonic()
    say(f"ZEK {o.zek}, {o.runs} run(s) per figure{' (quick)' if o.quick else ''}")
    try:
        if "idle" in o.only:
            rows += figures_idle.measure(o.zek, work, o.runs, size(o, "idle_seconds"), say)
        if "terminal" in o.only:
            rows += figures_terminal.measure(o.zek, o.screen_reader, work, o.runs,
                                             size(o, "flood_mb"), say)
        if "log" in o.only:
            rows += figures_log.measure(o.zek, o.screen_reader, work, o.runs,
                                        size(o, "flood_mb"), say)
        if "xmodem" in o.only:
            more, peaks = figures_xmodem.measure(o.zek, o.floor_tool, work, o.xmodem_runs,
                                                 size(o, "xmodem_mib"), say)
            rows += more
        if "forms" in o.only:
            rows += figures_xmodem_forms.measure(o.zek, o.floor_tool, work, o.xmodem_runs,
                                                 size(o, "xmodem_mib"), say)
        if "ystart" in o.only:
            rows += figures_ymodem_start.measure(o.zek, work, o.runs, size(o, "ystart_kib"), say)
        if "zmodem" in o.only:
            rows += figures_zmodem.measure(o.zek, work, o.runs, size(o, "zmodem_mib"), say)
            rows += figures_zmodem.measure_lines(o.zek, work, o.runs, size(o, "zmodem_mib"), say)
            rows += figures_zmodem.measure(o.zek, work, o.runs, size(o, "zmodem_big_mib"), say)
            rows += figures_zmodem.measure_slow(o.zek, work, o.runs, size(o, "zmodem_slow_kib"),
                                                say)
        if "zmodemtty" in o.only:
            rows += figures_zmodem_tty.measure(o.zek, work, max(o.runs, 5), size(o, "zmodem_mib"),
                                               say, size(o, "zmodem_big_mib"))
        if "kermit" in o.only:
            rows += figures_kermit.measure(o.zek, work, o.runs, size(o, "kermit_mib"), say)
            rows += figures_kermit.measure_slow(o.zek, work, o.runs, size(o, "kermit_slow_kib"),
                                                say)
        if "slow" in o.only:
            rows += figures_efficiency.measure(o.zek, work, o.runs, size(o, "slow_kib"), say)
        if "serve" in o.only:
            rows += figures_serve.measure(o.zek, work, o.runs, size(o, "serve_calls"), say)
        if "host" in o.only:
            rows += figures_host.measure(o.zek, work, o.runs, size(o, "host_mb"), say)
        if "startup" in o.only:
            runs = max(o.runs, size(o, "startup_runs"))
            rows += figures_startup.measure(o.zek, work, runs, say, peaks)
    finally:
        work.close()
    rows = [judge(r) for r in rows]
    print()
    print_table(rows)
    broken = [r["figure"] for r in rows if r.get("broken")]
    if broken:
        print("\nBROKEN REFERENCES (no ratio is reported against them; mend the peer's run):")
        for figure in broken:
            print("  " + figure)
    csv_path = os.path.join(o.out, "results.csv")
    write_csv(rows, csv_path)
    png = write_plot(rows, o.out)
    print(f"\n{len(rows)} figures in {time.monotonic() - began:.0f} s; {csv_path}" +
          (f", {png}" if png else " (no plot: gnuplot is not installed)"))
    return 0 if all(r["met"] is not False for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
