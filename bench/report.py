#!/usr/bin/env python3
"""Turns the suite's JSON output into docs/benchmarks.md and its plots.

Usage: report.py RESULTS.json OUT_DIR

Every scenario reports nanoseconds per operation as real_time divided by its
ops_per_iter counter; the table below pairs this library's figure with each
peer's and gives the ratio ours / peer against the target.
"""
import json
import os
import platform
import subprocess
import sys

# scenario, benchmark of ours, benchmark of the peer, peer's label, target ratio
PAIRS = [
    ("run + stop of one timer, 100,000 running", "timer_run_stop/basesvc", "timer_run_stop/libuv",
     "libuv uv_timer_start + uv_timer_stop", 1.2),
    ("run + stop of one timer, 100,000 running", "timer_run_stop/basesvc", "timer_run_stop/libevent",
     "libevent event_add + event_del, locking on", 1.0),
    ("event-flag round trip between two threads", "event_round_trip/basesvc", "event_round_trip/posix_sem",
     "two threads ping-ponging POSIX semaphores", 1.3),
    ("bs_mutex_lock + bs_mutex_unlock, uncontended", "mutex_lock_unlock/basesvc", "mutex_lock_unlock/pthread",
     "recursive pthread mutex", 1.05),
    ("arena BS_Malloc of 16 bytes", "alloc/basesvc/16", "alloc/glibc/16", "glibc malloc", 0.2),
    ("arena BS_Malloc of 16 bytes", "alloc/basesvc/16", "alloc/mimalloc/16", "mimalloc mi_malloc", 0.5),
    ("arena BS_Malloc of 16 bytes", "alloc/basesvc/16", "alloc/jemalloc/16", "jemalloc mallocx", None),
    ("arena BS_Malloc of 64 bytes", "alloc/basesvc/64", "alloc/glibc/64", "glibc malloc", 0.2),
    ("arena BS_Malloc of 64 bytes", "alloc/basesvc/64", "alloc/mimalloc/64", "mimalloc mi_malloc", 0.5),
    ("arena BS_Malloc of 64 bytes", "alloc/basesvc/64", "alloc/jemalloc/64", "jemalloc mallocx", None),
    ("Lib_quickSort of 10^6 random ints", "sort/basesvc/1000000", "sort/glibc_qsort/1000000",
     "glibc qsort, same comparison", 1.0),
    ("Lib_swapMem of 4-byte elements", "swap_4/basesvc", "swap_4/std_swap", "std::swap of the same words", 1.5),
    ("Lib_swapMem of 8-byte elements", "swap_8/basesvc", "swap_8/std_swap", "std::swap of the same words", 1.5),
    ("Lib_binarySearch over 10^6 sorted ints", "binary_search/basesvc", "binary_search/glibc_bsearch",
     "bsearch(3), same comparison", 1.0),
    ("Lib_strncpy of 4 KiB ASCII", "strncpy_4k/basesvc", "strncpy_4k/glibc", "glibc strncpy", 1.5),
]

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        for suffix in ("/real_time", "/manual_time", "/iterations:1"):
            name = name.replace(suffix, "")
        runs[name] = b
    return data["context"], runs


def ns_per_op(run):
    return run["real_time"] * UNIT_NS[run["time_unit"]] / run.get("ops_per_iter", 1.0)


def fmt_ns(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f µs" % (ns / 1e3)
    return "%.1f ns" % ns


def machine(context):
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores at %.0f MHz, %s %s, load average at start %s; run %s" % (
        cpu, context.get("num_cpus", 0), context.get("mhz_per_cpu", 0), platform.system(), platform.release(),
        ", ".join("%.2f" % x for x in context.get("load_avg", [])), context.get("date", "?"))


def ratio_rows(runs):
    rows = []
    for scenario, ours, peer, label, target in PAIRS:
        if ours not in runs or peer not in runs:
            rows.append("| %s | %s | – | – | – | %s | not run |" % (scenario, label, target or "–"))
            continue
        a, b = ns_per_op(runs[ours]), ns_per_op(runs[peer])
        ratio = a / b
        verdict = "–" if target is None else ("met" if ratio <= target else "missed")
        rows.append("| %s | %s | %s | %s | %.2f | %s | %s |" % (
            scenario, label, fmt_ns(a), fmt_ns(b), ratio, "≤ %.2f" % target if target else "(information)",
            verdict))
    return rows


LATENESS_TIMERS = (1, 100, 10000)


def lateness_runs(runs):
    """(live timers, implementation, run) for every lateness run, in table order."""
    found = []
    for timers in LATENESS_TIMERS:
        for impl in ("basesvc", "libuv"):
            run = runs.get("timer_lateness/%s/%d" % (impl, timers))
            if run:
                found.append((timers, impl, run))
    return found


def lateness_rows(runs):
    rows = []
    for timers, impl, run in lateness_runs(runs):
        rows.append("| %d | %s | %d | %d | %d | %.1f | %d | %d |" % (
            timers, impl, run["p50_us"], run["p99_us"], run["max_us"], run["drift_us"], run["firings"],
            run["ideal"]))
    return rows


def plot(runs, out_dir):
    """Writes sort.png and lateness.png with gnuplot; returns what was made."""
    made = []
    sort_dat = os.path.join(out_dir, "sort.dat")
    with open(sort_dat, "w") as f:
        f.write("# n basesvc_ms glibc_qsort_ms\n")
        n = 1000
        while n <= 10 ** 7:
            a, b = runs.get("sort/basesvc/%d" % n), runs.get("sort/glibc_qsort/%d" % n)
            if a and b:
                f.write("%d %g %g\n" % (n, ns_per_op(a) / 1e6, ns_per_op(b) / 1e6))
            n *= 10
    late_dat = os.path.join(out_dir, "lateness.dat")
    with open(late_dat, "w") as f:
        f.write("# implementation/live timers p50 p99 max (us)\n")
        for timers, impl, run in lateness_runs(runs):
            f.write("%s/%d %g %g %g\n" % (impl, timers, run["p50_us"], run["p99_us"], run["max_us"]))
    script = """
set terminal png size 800,500
set output '{out}/sort.png'
set title 'Sort of n random 32-bit ints, same comparison'
set logscale xy
set xlabel 'n'
set ylabel 'ms per sort'
set key top left
plot '{sort}' using 1:2 with linespoints title 'Lib\\_quickSort', '' using 1:3 with linespoints title 'glibc qsort'
set output '{out}/lateness.png'
set title 'Firing lateness of 1, 100 and 10,000 periodic timers (10-100 ms) over 5 s'
unset logscale
set style data histograms
set yrange [0:*]
set style fill solid 0.8
set ylabel 'us after the due tick began'
set xlabel ''
set key top left
plot '{late}' using 2:xtic(1) title 'p50', '' using 3 title 'p99', '' using 4 title 'max'
""".format(out=out_dir, sort=sort_dat, late=late_dat)
    try:
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
        made = ["sort.png", "lateness.png"]
    except (OSError, subprocess.CalledProcessError) as e:
        print("gnuplot failed: %s" % e, file=sys.stderr)
    os.remove(sort_dat)
    os.remove(late_dat)
    return made


def main():
    context, runs = load(sys.argv[1])
    out_dir = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    plots = plot(runs, out_dir)
    notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notes.md")
    notes = open(notes_path).read() if os.path.exists(notes_path) else ""
    lines = [
        "# Benchmarks",
        "",
        "Written by `scripts/bench.sh` from one run of `build/bench/bench/basesvc_bench`: every figure below",
        "comes from the same process, this library and its peers side by side. Lower is better; ratio = ours / peer.",
        "",
        "Machine: " + machine(context),
        "",
        "| scenario | peer | ours | peer | ratio | target | |",
        "|---|---|---|---|---|---|---|",
    ] + ratio_rows(runs) + [
        "",
        "## Timer firing lateness",
        "",
        "1, 100 and 10,000 periodic timers of 10 to 100 ms (interval 10 + i mod 91) run for 5 s, the same schedule",
        "for both libraries in this one run. Lateness = when the callback ran - the start of the millisecond the",
        "library had set as the timer's deadline, in µs. Drift = how much longer than its interval each period",
        "took, averaged over the timers (both libraries re-arm from the time of the firing, so lateness adds up).",
        "Ideal = the firings each timer would have made from its run to the stop, floor((stop - run) / interval),",
        "summed. Both loop threads run at library priority 3 (SCHED_RR) when the process may raise it.",
        "Target: p99 ≤ 300 µs and ≤ half of libuv's p99; max ≤ 3 ms on an idle machine.",
        "",
        "| live timers | implementation | p50 µs | p99 µs | max µs | drift µs/period | firings | ideal |",
        "|---|---|---|---|---|---|---|---|",
    ] + lateness_rows(runs)
    floor = runs.get("call_floor/two_exported_calls")
    if floor:
        lines += ["", "Call floor: two calls of an empty function exported by a shared library take %s." %
                  fmt_ns(ns_per_op(floor))]
    idle = runs.get("timer_idle_wakeups/basesvc")
    if idle:
        lines += ["", "## Service thread wake-ups with no timer running", "",
                  "%.2f wake-ups per second (target 0)." % idle["wakeups_per_s"]]
    lines += ["", "## Sort time against n", "", "| n | Lib_quickSort | glibc qsort | ratio |", "|---|---|---|---|"]
    n = 1000
    while n <= 10 ** 7:
        a, b = runs.get("sort/basesvc/%d" % n), runs.get("sort/glibc_qsort/%d" % n)
        if a and b:
            lines.append("| %d | %s | %s | %.2f |" % (n, fmt_ns(ns_per_op(a)), fmt_ns(ns_per_op(b)),
                                                   ns_per_op(a) / ns_per_op(b)))
        n *= 10
    lines += [""] + ["![%s](%s)" % (p, p) for p in plots]
    if notes:
        lines += ["", notes.rstrip()]
    with open(os.path.join(out_dir, "benchmarks.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
