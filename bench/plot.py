"""The table as a picture (gnuplot, PNG). Left: how far ZEK is ahead of its
peer in each figure, as a factor where above 1 is better (rates ZEK / peer,
times and memory peer / ZEK), with the goal marked; green bars meet their
goal, red ones do not, grey ones have none. Right: wake-ups and CPU while
idle, ZEK beside picocom and the most its goal allows (listen wakes at the
deadlines of its cycle; CPU time is read in clock ticks)."""
import os, shutil, subprocess, time

GREEN, RED, GREY = 0x2E8B57, 0xC0392B, 0x7F8C8D


def advantage(row, value):
    """How far ZEK is ahead: its ratio to the peer (the pairs' median), turned
    over where lower is better."""
    if value is None or not row.get("peer"):
        return None
    ratio = row["ratio"] if value is row["zek"] and row.get("ratio") else value / row["peer"]
    if row["better"] == "higher":
        return ratio
    return 1 / ratio if ratio else None


def goal_advantage(row):
    if "goal_ratio" in row:
        g = row["goal_ratio"]
        return g if row["better"] == "higher" else 1 / g
    if "goal_abs" in row and row.get("peer"):
        return advantage(row, row["goal_abs"])
    return None


def quoted(text):
    return '"' + text.replace('"', "'") + '"'


def write_data(rows, out):
    ratios = os.path.join(out, "plot-ratios.dat")
    idle = os.path.join(out, "plot-idle.dat")
    with open(ratios, "w") as f:
        for r in rows:
            a = advantage(r, r["zek"])
            if r["figure"].startswith("idle") or a is None:
                continue
            g = goal_advantage(r)
            colour = {True: GREEN, False: RED, None: GREY}[r["met"]]
            f.write(f"{quoted(r.get('short', r['figure']))} {a:.4g} {colour} "
                    f"{'NaN' if g is None else f'{g:.4g}'}\n")
    with open(idle, "w") as f:
        for r in rows:
            if r["figure"].startswith("idle") and r["peer_name"] == "picocom":
                f.write(f"{quoted(r['short'])} {r['zek']:.4g} {r['peer']:.4g} "
                        f"{r.get('goal_abs', 0):.4g}\n")
    return ratios, idle


HEAD = """
set terminal pngcairo size {width},620 font ",10"
set output "{png}"
set multiplot layout 1,{panels} title "ZEK beside the tools users would pick instead ({when})"
set style fill solid 0.8 border -1
set boxwidth 0.7
set grid ytics
set xtics rotate by -35 left
set logscale y 2
set ylabel "ZEK ahead of its peer (x), above 1 is better"
set key top right
set lmargin 10
set bmargin 11
"""

RATIOS = """
plot "{ratios}" using 0:2:3:xtic(1) with boxes lc rgb variable notitle, \\
     "" using 0:4 with points pt 7 ps 1.5 lc rgb "black" title "goal", \\
     1 with lines dt 2 lc rgb "black" notitle
"""

IDLE = """
unset logscale y
set yrange [0:*]
set ylabel "while idle"
set style data histograms
set style histogram clustered gap 1
plot "{idle}" using 2:xtic(1) title "ZEK" lc rgb "#2E86C1", \\
     "" using 3 title "picocom" lc rgb "#A6ACAF", \\
     "" using 4 title "goal: at most" lc rgb "#F5B041"
"""


def write_plot(rows, out):
    """Writes OUT/results.png; its path, or None without gnuplot."""
    if shutil.which("gnuplot") is None:
        return None
    ratios, idle = write_data(rows, out)
    png = os.path.join(out, "results.png")
    panels = [p for p, path in ((RATIOS, ratios), (IDLE, idle)) if os.path.getsize(path)]
    if not panels:
        return None
    script = HEAD + "".join(panels) + "unset multiplot\n"
    script = script.format(png=png, ratios=ratios, idle=idle, panels=len(panels),
                           width=700 * len(panels), when=time.strftime("%Y-%m-%d %H:%M"))
    gp = os.path.join(out, "results.gp")
    with open(gp, "w") as f:
        f.write(script)
    subprocess.run(["gnuplot", gp], check=True)
    return png
