#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the suite's JSON output into docs/benchmarks.md and its plots.

Usage: report.py [--inheriting RESULTS.json] RESULTS.json [RESULTS.json ...] OUT_DIR

--inheriting names the mutex scenarios' results from the bench-pi build,
whose library mutexes inherit priority.

Every scenario reports nanoseconds per operation as real_time divided by its
ops_per_iter counter (the sorts also per comparison, through their compares
counter). With repetitions, each figure is the median of the repetitions.
For each scenario the table sets this library's figure beside the peer as an
application calls it, the same-shape floor (bench/floor/) and, where there
is one, an inlined reference; each goal is a ratio against one of them.
"""
import json
import os
import platform
import subprocess
import sys

# A figure of one benchmark: its name, and whether it is divided by the
# number of comparisons made ("per comparison") instead of taken per call.
PER_CALL = "call"
PER_COMPARE = "compare"

# Each scenario: title, ours, peer as called (name, label), floor (name,
# label), inlined reference (name, label) or None, the unit it is counted in,
# and its goals: (what the ratio is taken against, that benchmark, limit).
SCENARIOS = []


def scenario(title, ours, peer, floor, reference, goals, per=PER_CALL):
    SCENARIOS.append({"title": title, "ours": ours, "peer": peer, "floor": floor, "reference": reference,
                      "goals": goals, "per": per})


scenario("bs_mutex_lock + bs_mutex_unlock, uncontended", "mutex_lock_unlock/basesvc",
         ("mutex_lock_unlock/pthread", "recursive pthread mutex, raw calls"),
         ("mutex_lock_unlock/floor", "exported wrapper of the same shape"), None,
         [("floor", "mutex_lock_unlock/floor", 1.05), ("peer", "mutex_lock_unlock/pthread", 1.3)])
for size in (16, 64):
    for pattern, words in (("alloc_free_pairs", "alloc + free pairs"), ("fill_then_free", "fill, then free all")):
        scenario("arena BS_Malloc + BS_Free of %d bytes, %s" % (size, words), "%s/basesvc/%d" % (pattern, size),
                 ("%s/glibc/%d" % (pattern, size), "glibc malloc + free"),
                 ("%s/floor/%d" % (pattern, size), "exported bump allocator, same block layout"), None,
                 [("floor", "%s/floor/%d" % (pattern, size), 1.15),
                  ("glibc", "%s/glibc/%d" % (pattern, size), 0.5),
                  ("mimalloc", "%s/mimalloc/%d" % (pattern, size), 1.0),
                  ("jemalloc", "%s/jemalloc/%d" % (pattern, size), None)])
for size in (1, 2, 4, 8, 16):
    scenario("Lib_swapMem of %d-byte elements" % size, "swap_%d/basesvc" % size, None,
             ("swap_%d/floor" % size, "exported swap of exactly %d byte%s" % (size, "" if size == 1 else "s")),
             ("swap_%d/inline_std_swap" % size, "std::swap, inlined"),
             [("floor", "swap_%d/floor" % size, 1.15)])
scenario("Lib_binarySearch over 10^6 sorted ints", "binary_search/basesvc",
         ("binary_search/glibc_bsearch", "glibc bsearch, called out of line"),
         ("binary_search/floor", "exported minimal binary search"),
         ("binary_search/inline_bsearch", "glibc bsearch inlined from <stdlib.h>"),
         [("peer", "binary_search/glibc_bsearch", 1.0)])
scenario("Lib_quickSort of 10^6 random ints, per comparison", "sort/basesvc/1000000",
         ("sort/glibc_qsort/1000000", "glibc qsort, same comparison"),
         ("sort/floor/1000000", "the comparison calls alone"), None,
         [("peer", "sort/glibc_qsort/1000000", 1.0)], per=PER_COMPARE)
scenario("Lib_quickSort of 10^6 random ints, whole sort", "sort/basesvc/1000000",
         ("sort/glibc_qsort/1000000", "glibc qsort, same comparison"), None, None,
         [("peer", "sort/glibc_qsort/1000000", 1.3)])
scenario("Lib_strncpy of 4 KiB ASCII", "strncpy_4k/basesvc", ("strncpy_4k/glibc", "glibc strncpy"),
         ("strncpy_4k/floor", "strnlen + memcpy + memset: two passes"), None,
         [("peer", "strncpy_4k/glibc", 1.7)])
scenario("run + stop of one timer, 100,000 running", "timer_run_stop/basesvc",
         ("timer_run_stop/libuv", "libuv uv_timer_start + uv_timer_stop"), None, None,
         [("libuv", "timer_run_stop/libuv", 0.5), ("libevent", "timer_run_stop/libevent", 1.0)])
scenario("event-flag round trip between two threads", "event_round_trip/basesvc",
         ("event_round_trip/posix_sem", "two threads ping-ponging POSIX semaphores"), None, None,
         [("peer", "event_round_trip/posix_sem", 1.3)])

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """The runs of all result files by name: the median aggregate where the
    run was repeated, otherwise the single iteration run; beside them each
    name's iteration runs, one per repetition; the context is the first
    file's."""
    context = None
    runs = {}
    repetitions = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                continue
            name = b["run_name"] if "run_name" in b else b["name"]
            for suffix in ("/real_time", "/manual_time", "/iterations:1"):
                name = name.replace(suffix, "")
            if b.get("run_type", "iteration") == "aggregate":
                if b.get("aggregate_name") == "median":
                    runs[name] = b
                continue
            repetitions.setdefault(name, []).append(b)
            if name not in runs or runs[name].get("run_type") != "aggregate":
                runs[name] = b
    return context, runs, repetitions


def ns_per_op(run):
    return run["real_time"] * UNIT_NS[run["time_unit"]] / run.get("ops_per_iter", 1.0)


def figure(runs, name, per):
    run = runs.get(name)
    if run is None:
        return None
    ns = ns_per_op(run)
    if per == PER_COMPARE:
        ns /= run.get("compares", 1.0)
    return ns


def fmt_ns(ns):
    if ns is None:
        return "–"
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f µs" % (ns / 1e3)
    if ns >= 10:
        return "%.1f ns" % ns
    return "%.2f ns" % ns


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


def goal_results(runs, s):
    """(label, ratio or None, limit, verdict) for each goal of scenario s."""
    ours = figure(runs, s["ours"], s["per"])
    results = []
    for against, name, limit in s["goals"]:
        other = figure(runs, name, s["per"])
        ratio = ours / other if ours is not None and other else None
        if ratio is None:
            verdict = "not run"
        elif limit is None:
            verdict = "(information)"
        else:
            verdict = "met" if ratio <= limit else "missed"
        results.append((against, ratio, limit, verdict))
    return results


def fmt_goal(result):
    against, ratio, limit, verdict = result
    # A third digit where two would show a missed goal as equal to its limit.
    close = ratio is not None and limit is not None and abs(ratio - limit) < 0.005
    shown = "–" if ratio is None else ("%.3f" if close else "%.2f") % ratio
    if limit is None:
        return "÷ %s: %s %s" % (against, shown, verdict)
    return "÷ %s: %s (≤ %.2f) **%s**" % (against, shown, limit, verdict)


def labelled(runs, pair, per):
    if pair is None:
        return "–"
    name, label = pair
    return "%s: %s" % (label, fmt_ns(figure(runs, name, per)))


def scenario_rows(runs):
    rows = []
    for s in SCENARIOS:
        unit = " per comparison" if s["per"] == PER_COMPARE else ""
        rows.append("| %s | %s%s | %s | %s | %s | %s |" % (
            s["title"], fmt_ns(figure(runs, s["ours"], s["per"])), unit, labelled(runs, s["peer"], s["per"]),
            labelled(runs, s["floor"], s["per"]), labelled(runs, s["reference"], s["per"]),
            "<br>".join(fmt_goal(g) for g in goal_results(runs, s))))
    return rows


def floor_bounds(runs):
    """Lines saying which goals against a peer the floor itself bounds: where
    even the floor's ratio to that peer leaves little or no room."""
    lines = []
    for s in SCENARIOS:
        if s["floor"] is None:
            continue
        floor = figure(runs, s["floor"][0], s["per"])
        ours = figure(runs, s["ours"], s["per"])
        if floor is None or ours is None:
            continue
        for against, name, limit in s["goals"]:
            other = figure(runs, name, s["per"])
            if limit is None or other is None or name == s["floor"][0]:
                continue
            floor_ratio = floor / other
            if floor_ratio > limit:
                verdict = ("ours meets it only by beating the floor" if ours / other <= limit else
                           "only a body that does less than the floor's could meet it")
                lines.append("- %s, goal ≤ %.2f of %s: the floor alone is at %.2f, %.0f %% above the goal; %s "
                             "(ours: %.2f, %.2f × the floor)." % (
                                 s["title"], limit, against, floor_ratio, 100 * (floor_ratio / limit - 1), verdict,
                                 ours / other, ours / floor))
            elif floor_ratio > 0.8 * limit:
                lines.append("- %s, goal ≤ %.2f of %s: the floor alone takes %.2f of it, leaving %.0f %% of the "
                             "peer's time for the body (ours: %.2f, %.2f × the floor)." % (
                                 s["title"], limit, against, floor_ratio, 100 * (limit - floor_ratio),
                                 ours / other, ours / floor))
    return lines


LATENESS_TIMERS = (1, 100, 10000)


def lateness_runs(runs, impls=("basesvc", "floor", "libuv")):
    """(live timers, implementation, run) for every lateness run of impls, in table order."""
    found = []
    for timers in LATENESS_TIMERS:
        for impl in impls:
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


# The library's p99 over cyclictest's in the same class, and its limit. At
# 10,000 timers none is set: any service that keeps its deadlines on whole
# milliseconds fires up to 2,420 of them in one pass, and the floor service
# shows what that costs.
KERNEL_CLASSES = (("SCHED_RR 80", "basesvc", "cyclictest"),
                  ("SCHED_OTHER, 1 ns slack", "basesvc_other", "cyclictest_other"))
KERNEL_RATIO_LIMITS = {1: 1.3, 100: 1.3, 10000: None}
# The library's p99 over the floor service's, at every count.
FLOOR_RATIO_LIMIT = 1.1


def fmt_ratio(ratio, limit):
    if limit is None:
        return "%.2f (information)" % ratio
    return "%.2f (≤ %.1f) **%s**" % (ratio, limit, "met" if ratio <= limit else "missed")


def kernel_ratio_rows(runs):
    rows = []
    for label, ours, kernel in KERNEL_CLASSES:
        for timers in LATENESS_TIMERS:
            a = runs.get("timer_lateness/%s/%d" % (ours, timers))
            b = runs.get("timer_lateness/%s/%d" % (kernel, timers))
            if not a or not b or not b["p99_us"]:
                continue
            firing = "%d" % a["firing_ns"] if a.get("firing_ns") else "–"
            rows.append("| %d | %s | %d | %d | %d | %s | %s |" % (
                timers, label, a["p99_us"], b["p99_us"], b["interval_us"],
                fmt_ratio(a["p99_us"] / b["p99_us"], KERNEL_RATIO_LIMITS[timers]), firing))
    return rows


def p99_with_spread(runs, repetitions, name):
    """The median p99 and, where repeated, the range of the single repetitions' p99."""
    values = sorted(r["p99_us"] for r in repetitions.get(name, []))
    spread = " (%d-%d)" % (values[0], values[-1]) if len(values) > 1 else ""
    return "%d%s" % (runs[name]["p99_us"], spread)


def floor_ratio_rows(runs, repetitions):
    """SCHED_RR 80: the library's p99 beside the floor service's and cyclictest's."""
    rows = []
    for timers in LATENESS_TIMERS:
        ours, floor, kernel = ("timer_lateness/%s/%d" % (impl, timers) for impl in ("basesvc", "floor", "cyclictest"))
        if ours not in runs or floor not in runs or not runs[floor]["p99_us"]:
            continue
        p99 = runs[ours]["p99_us"]
        kernel_cells = "– | –"
        if kernel in runs and runs[kernel]["p99_us"]:
            kernel_cells = "%s | %s" % (p99_with_spread(runs, repetitions, kernel),
                                        fmt_ratio(p99 / runs[kernel]["p99_us"], KERNEL_RATIO_LIMITS[timers]))
        late_starts = max(r.get("late_starts", 0) for r in repetitions.get(ours, []) + repetitions.get(floor, []))
        rows.append("| %d | %s | %s | %s | %s | %d |" % (
            timers, p99_with_spread(runs, repetitions, ours), p99_with_spread(runs, repetitions, floor),
            fmt_ratio(p99 / runs[floor]["p99_us"], FLOOR_RATIO_LIMIT), kernel_cells, late_starts))
    return rows


def write_goal_data(runs, path):
    """One line per goal with a limit: its ratio divided by the limit."""
    with open(path, "w") as f:
        f.write("# goal ratio/limit\n")
        for s in SCENARIOS:
            for against, ratio, limit, _ in goal_results(runs, s):
                if ratio is not None and limit is not None:
                    label = "%s ÷ %s" % (s["ours"].replace("/basesvc", ""), against)
                    if s["per"] == PER_COMPARE:
                        label += " per cmp"
                    f.write('"%s" %g\n' % (label.replace("_", "\\\\_"), ratio / limit))


def write_floor_data(runs, path):
    """One line per scenario with a floor: ours and the peer, each divided by the floor."""
    with open(path, "w") as f:
        f.write("# scenario ours/floor peer/floor\n")
        for s in SCENARIOS:
            if s["floor"] is None:
                continue
            floor = figure(runs, s["floor"][0], s["per"])
            ours = figure(runs, s["ours"], s["per"])
            if not floor or ours is None:
                continue
            peer = figure(runs, s["peer"][0], s["per"]) if s["peer"] else None
            label = s["ours"].replace("/basesvc", "") + (" per cmp" if s["per"] == PER_COMPARE else "")
            f.write('"%s" %g %s\n' % (label.replace("_", "\\\\_"), ours / floor,
                                      "%g" % (peer / floor) if peer else "NaN"))


def plot(runs, out_dir):
    """Writes goals.png, floors.png, sort.png and lateness.png with gnuplot; returns what was made."""
    made = []
    goals_dat = os.path.join(out_dir, "goals.dat")
    write_goal_data(runs, goals_dat)
    floors_dat = os.path.join(out_dir, "floors.dat")
    write_floor_data(runs, floors_dat)
    sort_dat = os.path.join(out_dir, "sort.dat")
    with open(sort_dat, "w") as f:
        f.write("# n basesvc glibc_qsort floor (ns per comparison)\n")
        n = 1000
        while n <= 10 ** 7:
            row = [figure(runs, "sort/%s/%d" % (impl, n), PER_COMPARE) for impl in ("basesvc", "glibc_qsort", "floor")]
            if None not in row:
                f.write("%d %g %g %g\n" % (n, row[0], row[1], row[2]))
            n *= 10
    late_dat = os.path.join(out_dir, "lateness.dat")
    with open(late_dat, "w") as f:
        f.write("# implementation/live timers p50 p99 max (us)\n")
        for timers, impl, run in lateness_runs(runs, ("basesvc", "floor", "cyclictest", "libuv")):
            f.write("%s/%d %g %g %g\n" % (impl, timers, run["p50_us"], run["p99_us"], run["max_us"]))
    script = """
set terminal png size 1000,560
set output '{out}/goals.png'
set title 'Each goal: ratio / limit (at or below 1: met)'
set style data histograms
set style fill solid 0.8
set boxwidth 0.8
set yrange [0:*]
set rmargin 10
set xtics rotate by -45 scale 0 font ',8'
set ylabel 'ratio / limit'
set key off
set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 2 dt 2
plot '{goals}' using 2:xtic(1)
set output '{out}/floors.png'
set title 'Ours and the peer as called, each as a multiple of the same-shape floor (1: the floor)'
set style histogram clustered gap 1
set ylabel 'time / floor'
set key top left
plot '{floors}' using 2:xtic(1) title 'ours', '' using 3 title 'peer as called'
unset arrow
set rmargin
set xtics norotate font ''
set terminal png size 800,500
set output '{out}/sort.png'
set title 'Sort of n random 32-bit ints, same comparison: time per comparison'
set style data linespoints
set logscale x
set xrange [500:20000000]
set yrange [0:*]
set xlabel 'n'
set ylabel 'ns per comparison'
set key bottom right
plot '{sort}' using 1:2 title 'Lib\\_quickSort', '' using 1:3 title 'glibc qsort', '' using 1:4 title 'floor: the comparison calls alone'
set output '{out}/lateness.png'
set title 'Firing lateness of 1, 100 and 10,000 periodic timers (10-100 ms) over 5 s'
unset logscale
set xrange [*:*]
set style data histograms
set yrange [0:*]
set style fill solid 0.8
set ylabel 'us after the due tick began'
set xlabel ''
set key top left
plot '{late}' using 2:xtic(1) title 'p50', '' using 3 title 'p99', '' using 4 title 'max'
""".format(out=out_dir, goals=goals_dat, floors=floors_dat, sort=sort_dat, late=late_dat)
    try:
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
        made = ["goals.png", "floors.png", "sort.png", "lateness.png"]
    except (OSError, subprocess.CalledProcessError) as e:
        print("gnuplot failed: %s" % e, file=sys.stderr)
    for path in (goals_dat, floors_dat, sort_dat, late_dat):
        os.remove(path)
    return made


def conditions(repetitions):
    counts = sorted(set(len(r) for r in repetitions.values()))
    if not counts or counts[-1] <= 1:
        return "Each figure is a single run."
    return ("Each figure is the median of its repetitions (%s), run with Google Benchmark's random interleaving: "
            "the repetitions of all benchmarks are shuffled together, so each side is measured again and again "
            "a moment apart from the others, and a busy moment of the shared machine moves no median." %
            " or ".join(str(c) for c in counts))


def protocol_rows(runs, inheriting):
    """The cost of BASESVC_PRIORITY_INHERITANCE: raw lock + unlock of a
    recursive mutex of each protocol, alone and contended, beside the
    library's mutex as the bench build makes it and, from the runs of the
    build with the option on (inheriting), as that build makes it."""
    rows = []
    for threads in (1, 2, 4, 8):
        if threads == 1:
            names = ["mutex_protocol/%s" % p for p in ("default", "inherit")] + ["mutex_lock_unlock/basesvc"]
        else:
            names = ["mutex_contended/%s/threads:%d" % (p, threads) for p in ("default", "inherit", "basesvc")]
        default, inherit, library = (figure(runs, name, PER_CALL) for name in names)
        if default is None or inherit is None:
            continue
        library_inheriting = figure(inheriting, names[-1], PER_CALL)
        rows.append("| %s | %s | %s | %.1f | %s | %s |" % (
            "uncontended" if threads == 1 else "%d threads" % threads, fmt_ns(default), fmt_ns(inherit),
            inherit / default, fmt_ns(library), fmt_ns(library_inheriting) if library_inheriting else "–"))
    if not rows:
        return []
    return ["", "## What priority inheritance costs", "",
            "Lock + unlock of a recursive pthread mutex with the default protocol and with PTHREAD_PRIO_INHERIT,",
            "the two that `BASESVC_PRIORITY_INHERITANCE` chooses between, and `bs_mutex_lock` + `bs_mutex_unlock`",
            "as the `bench` build (option off) and the `bench-pi` build (option on) make the mutex, the latter",
            "run after the others. Contended: every thread locks and unlocks the one mutex; the figure is the",
            "wall time per pair, all threads' pairs together.", "",
            "| threads | default | inherit | inherit ÷ default | bs_mutex, option off | bs_mutex, option on |",
            "|---|---|---|---|---|---|"] + rows


def arm_counts_section(path):
    """The ARM instruction counts that scripts/arm-counts.sh --update wrote
    into the page, carried over as they are: this run does not count them."""
    if not os.path.exists(path):
        return ""
    text = open(path).read()
    begin = text.find("<!-- ARM counts:")
    end_marker = "<!-- end of the ARM counts -->"
    end = text.find(end_marker, begin)
    return text[begin:end + len(end_marker)] if begin >= 0 and end >= 0 else ""


def main():
    args = sys.argv[1:]
    inheriting = {}
    if args[0] == "--inheriting":
        inheriting = load([args[1]])[1]
        args = args[2:]
    context, runs, repetitions = load(args[:-1])
    out_dir = args[-1]
    os.makedirs(out_dir, exist_ok=True)
    plots = plot(runs, out_dir)
    notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notes.md")
    notes = open(notes_path).read() if os.path.exists(notes_path) else ""
    lines = [
        "# Benchmarks",
        "",
        "Written by `scripts/bench.sh` from two runs of `build/bench/bench/basesvc_bench`, one for the short",
        "scenarios and one for the long ones (sorts, timer lateness, idle wake-ups); in each, this library, its",
        "peers and the floors run side by side in one process. Lower is better.",
        "",
        "- *ours*: the library's exported function, called through the shared library as an application calls it.",
        "- *peer as called*: what an application would call instead, called the way it is called: out of line",
        "  where the peer is a library function (glibc's bsearch by its exported symbol, not the inline copy",
        "  `<stdlib.h>` compiles into an optimised caller).",
        "- *floor*: the least code of the same shape (same signature, an exported call into a small shared",
        "  library of its own in `bench/floor/`, built as this library is). The gap between ours and the floor is",
        "  what the library's body costs; the floor's own ratio to a peer bounds every goal against that peer.",
        "- *inline reference*: the same work compiled into the caller; no exported function can reach it, so no",
        "  goal is set against it.",
        "",
        "Machine: " + machine(context),
        "",
        conditions(repetitions),
        "",
        "| scenario | ours | peer as called | floor | inline reference | goals: ours ÷ … |",
        "|---|---|---|---|---|---|",
    ] + scenario_rows(runs)
    plot_lines = ["![%s](%s)" % (p, p) for p in plots if p in ("goals.png", "floors.png")]
    if plot_lines:
        lines += [""] + plot_lines
    bounds = floor_bounds(runs)
    lines += ["", "## Goals bounded by the exported-call floor", "",
              "A goal against a peer is bounded by the floor where the same-shape floor alone, an exported call "
              "with the least body, takes more than 0.8 of the limit or exceeds it:", ""]
    lines += bounds if bounds else ["No goal in this run is bounded by its floor: each leaves the body at least "
                                    "a fifth of the peer's time."]
    lines += [
        "",
        "## Timer firing lateness",
        "",
        "1, 100 and 10,000 periodic timers of 10 to 100 ms (interval 10 + i mod 91) run for 5 s, the same schedule",
        "for each service in this one run; the library's and the floor service's timers are all run in the first",
        "millisecond of the run. Lateness = when the callback ran - the start of the millisecond the service had",
        "set as the timer's deadline, in µs. Drift = how much longer than its interval each period took, averaged",
        "over the timers (all re-arm from the time of the firing, so lateness adds up). Ideal = the firings each",
        "timer would have made from its run to the stop, floor((stop - run) / interval), summed. Every loop thread",
        "runs at SCHED_RR 80.",
        "Target: p99 ≤ 300 µs and ≤ half of libuv's p99; max ≤ 3 ms on an idle machine.",
        "",
        "| live timers | implementation | p50 µs | p99 µs | max µs | drift µs/period | firings | ideal |",
        "|---|---|---|---|---|---|---|---|",
    ] + lateness_rows(runs)
    floor_rows = floor_ratio_rows(runs, repetitions)
    if floor_rows:
        lines += [
            "",
            "## Timer lateness against the floor service",
            "",
            "The floor service (`bench/floor/timer_service.cpp`) is the least code of the library's design: one",
            "thread, a plain binary heap of absolute CLOCK_MONOTONIC keys on whole milliseconds, a periodic timer",
            "re-armed before its callback at the pass's millisecond plus its interval, `clock_nanosleep` to the",
            "earliest key, the same callback. Both run all their timers in one millisecond, at its start, so that",
            "the same timers fall due together in every repetition (at 10,000 timers up to 2,420 in one pass); late",
            "starts counts the timers of any repetition that were run in a later millisecond all the same. SCHED_RR",
            "80, every CPU kept out of idle; p99 in µs, the median of the repetitions with the range of single",
            "repetitions in brackets; cyclictest as in the next section.",
            "",
            "| live timers | basesvc p99 µs | floor p99 µs | ÷ floor (goal) | cyclictest p99 µs | ÷ cyclictest (goal) "
            "| late starts |",
            "|---|---|---|---|---|---|---|",
        ] + floor_rows
    kernel_rows = kernel_ratio_rows(runs)
    if kernel_rows:
        lines += [
            "",
            "## Timer lateness against the kernel's own",
            "",
            "In the same run, cyclictest (rt-tests) measures how late the kernel wakes one thread sleeping towards",
            "absolute instants, in the class the service thread runs in: both SCHED_RR 80, or both SCHED_OTHER",
            "with 1 ns of timer slack (the service thread sets it on itself; the scenario writes it into each of",
            "cyclictest's tasks). cyclictest wakes as often as the service thread does: at each firing while firings",
            "lie more than 1 ms apart (every 10 ms for one timer), else every millisecond, and on whole",
            "milliseconds, as the service thread does (`--secaligned`). Its p99 is read from its histogram (1 µs bins)",
            "with the lateness log's percentile rule. Firing ns: the median gap between two callbacks of one pass,",
            "callback included. Every lateness scenario runs with each CPU kept out of idle by a spinner at",
            "SCHED_IDLE, which gives way to any other thread at once (`scripts/bench.sh`): where an idle CPU halts",
            "(a virtual machine's vCPU, a deep C-state), its wake-up otherwise sets both sides' p99.",
            "",
            "| live timers | class | basesvc p99 µs | cyclictest p99 µs | cyclictest interval µs "
            "| ratio (goal) | firing ns |",
            "|---|---|---|---|---|---|---|",
        ] + kernel_rows
    timer_pass = runs.get("timer_pass/basesvc")
    if timer_pass:
        lines += ["", "One firing of an expiry pass over 10,000 timers of the same schedule, a pass every millisecond "
                  "for 2 s, clock-reading callback included: %s (median over passes of 200 firings or more: %s)." % (
                      fmt_ns(ns_per_op(timer_pass)), fmt_ns(timer_pass["large_pass_median_ns"]))]
    warm_pass = runs.get("timer_pass/basesvc_warm")
    if warm_pass:
        lines += ["", "The same passes with the thread spinning to each millisecond instead of sleeping, so that its "
                  "CPU and caches stay its own between passes: %s (median over the large passes: %s)." % (
                      fmt_ns(ns_per_op(warm_pass)), fmt_ns(warm_pass["large_pass_median_ns"]))]
    floor = runs.get("call_floor/two_exported_calls")
    if floor:
        lines += ["", "Call floor: two calls of an empty function exported by a shared library take %s." %
                  fmt_ns(ns_per_op(floor))]
    lines += protocol_rows(runs, inheriting)
    idle = runs.get("timer_idle_wakeups/basesvc")
    if idle:
        lines += ["", "## Service thread wake-ups with no timer running", "",
                  "%.2f wake-ups per second (target 0)." % idle["wakeups_per_s"]]
    lines += ["", "## Sort time against n", "",
              "| n | Lib_quickSort | glibc qsort | ratio | comparisons, ours / qsort | per comparison: ours | qsort "
              "| floor |", "|---|---|---|---|---|---|---|---|"]
    n = 1000
    while n <= 10 ** 7:
        a, b = runs.get("sort/basesvc/%d" % n), runs.get("sort/glibc_qsort/%d" % n)
        if a and b:
            lines.append("| %d | %s | %s | %.2f | %.2f | %s | %s | %s |" % (
                n, fmt_ns(ns_per_op(a)), fmt_ns(ns_per_op(b)), ns_per_op(a) / ns_per_op(b),
                a["compares"] / b["compares"], fmt_ns(figure(runs, "sort/basesvc/%d" % n, PER_COMPARE)),
                fmt_ns(figure(runs, "sort/glibc_qsort/%d" % n, PER_COMPARE)),
                fmt_ns(figure(runs, "sort/floor/%d" % n, PER_COMPARE))))
        n *= 10
    lines += [""] + ["![%s](%s)" % (p, p) for p in plots if p in ("sort.png", "lateness.png")]
    arm_counts = arm_counts_section(os.path.join(out_dir, "benchmarks.md"))
    if arm_counts:
        lines += ["", arm_counts]
    if notes:
        lines += ["", notes.rstrip()]
    with open(os.path.join(out_dir, "benchmarks.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
