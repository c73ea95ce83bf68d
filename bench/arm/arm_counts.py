#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the ARM counting programs' output into per-operation figures, checks
them against the committed baseline and writes the ARM section of
docs/benchmarks.md.

Each program writes "figure REGION_N REGION_2N DIVISOR NAME" lines (figure.h),
a few for each figure (its repeats), and the plugin a report of its regions
(count_plugin.c); a figure is the region over 2n iterations less the one over
n, each the quietest of its repeats, divided by DIVISOR, for the
instructions, loads and stores and for each function the region ran in.

    arm_counts.py show RESULTS
    arm_counts.py check RESULTS BASELINE GOALS
    arm_counts.py baseline RESULTS BASELINE GOALS
    arm_counts.py docs GOALS DOC PLOT ARCH=RESULTS...
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys

TOLERANCE = 0.01  # a count may rise this much above its baseline
KINDS = ("insns", "loads", "stores")
KIND_NAMES = {"insns": "instructions", "loads": "loads", "stores": "stores"}
SECTION_BEGIN = "<!-- ARM counts: written by scripts/arm-counts.sh --update -->"
SECTION_END = "<!-- end of the ARM counts -->"


def read_report(path):
    """{region: {"total": (insns, loads, stores), "functions": {name: (...)}}}"""
    regions = {}
    current = None
    for line in path.read_text().splitlines():
        fields = line.split()
        if fields and fields[0] == "region":
            current = {"total": (int(fields[5]), int(fields[7]), int(fields[9])), "functions": {}}
            regions[int(fields[1])] = current
        elif current is not None and len(fields) >= 4:
            current["functions"][" ".join(fields[3:])] = tuple(int(x) for x in fields[:3])
    return regions


def demangled(names):
    """Readable function names: demangled, the library's version dropped from
    its file name (so that a new version keeps the names), the counting
    loop's own lambdas named as such."""
    names = list(names)
    split = [name.split(":", 1) if ":" in name else ["", name] for name in names]
    result = subprocess.run(["c++filt", "-p"], input="\n".join(s[1] for s in split), capture_output=True, text=True,
                            check=True).stdout.splitlines()
    readable = {}
    for name, (module, _), symbol in zip(names, split, result):
        module = re.sub(r"\.so[.0-9]*$", ".so", module)
        if symbol.startswith("arm_count::per_call<") or symbol.startswith("arm_count::figure"):
            symbol = "(counting loop)"
        readable[name] = f"{module}:{symbol}" if module else symbol
    return readable


def difference(twice, once, divisor):
    return tuple((b - a) / divisor for a, b in zip(once, twice))


def quietest(regions):
    """Of the repeats of one region, the one with the fewest instructions:
    another thread (the timer service) can only add to a thread's count, by
    making it wait, so the least count is the one no other thread touched."""
    return min(regions, key=lambda region: region["total"][0])


def read_figures(results):
    """{name: {"insns", "loads", "stores", "program",
    "functions": {name: {"insns", "loads", "stores"}}}} over every program of
    a results directory, each figure's functions the busiest first."""
    figures = {}
    for listing in sorted(pathlib.Path(results).glob("*.figures")):
        regions = read_report(listing.with_suffix(".report"))
        repeats = {}
        for line in listing.read_text().splitlines():
            fields = line.split(maxsplit=4)
            if len(fields) != 5 or fields[0] != "figure":
                continue
            if int(fields[1]) not in regions or int(fields[2]) not in regions:
                sys.exit(f"{listing}: no count for figure {fields[4]}")
            pairs = repeats.setdefault(fields[4], [])
            pairs.append((regions[int(fields[1])], regions[int(fields[2])], float(fields[3])))
        for figure_name, pairs in repeats.items():
            once = quietest([pair[0] for pair in pairs])
            twice = quietest([pair[1] for pair in pairs])
            divisor = pairs[0][2]
            zero = (0, 0, 0)
            total = difference(twice["total"], once["total"], divisor)
            functions = {}
            for name in set(once["functions"]) | set(twice["functions"]):
                counts = difference(twice["functions"].get(name, zero), once["functions"].get(name, zero), divisor)
                if any(counts):
                    functions[name] = counts
            figures[figure_name] = dict(zip(KINDS, total), program=listing.stem, functions=functions)
    names = demangled({name for figure in figures.values() for name in figure["functions"]})
    for figure in figures.values():
        merged = {}
        for name, counts in figure["functions"].items():
            before = merged.get(names[name], (0, 0, 0))
            merged[names[name]] = tuple(a + b for a, b in zip(before, counts))
        figure["functions"] = {name: dict(zip(KINDS, counts))
                               for name, counts in sorted(merged.items(), key=lambda item: (-item[1][0], item[0]))}
    return figures


def read_goals(path):
    """[(operation, against, limit)] and {goal: its label for the plot}"""
    goals, labels = [], {}
    for line in pathlib.Path(path).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            label, operation, against, limit = (part.strip() for part in line.split("|"))
            goals.append((operation, against, float(limit)))
            labels[goal_key(operation, against)] = label
    return goals, labels


def goal_key(operation, against):
    return f"{operation} | {against}"


def ratio(figures, operation, against):
    if operation not in figures or against not in figures or figures[against]["insns"] <= 0:
        return None
    return figures[operation]["insns"] / figures[against]["insns"]


def rounded(value):
    return round(value, 3)


def noticeable(counts):
    """Whether a function's share of a figure is more than a one-off spread
    over the iterations."""
    return any(abs(value) >= 0.05 for value in counts.values())


def format_functions(functions, limit=6):
    """The busiest functions, leaving out those under 0.05 instructions per
    operation (a one-off spread over the iterations)."""
    shown = [(name, counts["insns"]) for name, counts in functions.items() if abs(counts["insns"]) >= 0.05][:limit]
    return ", ".join(f"{name} {fmt(round(insns, 1))}" for name, insns in shown)


def show(args):
    figures = read_figures(args.results)
    print(f"{'operation':<58} {'insns':>9} {'loads':>8} {'stores':>8}  where (instructions per operation)")
    for name, f in figures.items():
        print(f"{name:<58} {f['insns']:>9.1f} {f['loads']:>8.1f} {f['stores']:>8.1f}  "
              f"{format_functions(f['functions'])}")


def write_baseline(args):
    figures = read_figures(args.results)
    goals_met = [goal_key(op, against) for op, against, limit in read_goals(args.goals)[0]
                 if (r := ratio(figures, op, against)) is not None and r <= limit]
    baseline = {
        "figures": {name: {**{k: rounded(f[k]) for k in KINDS}, "program": f["program"],
                           "functions": {name: {k: rounded(v) for k, v in counts.items()}
                                         for name, counts in f["functions"].items() if noticeable(counts)}}
                    for name, f in figures.items()},
        "goals_met": goals_met,
    }
    text = json.dumps(baseline, indent=1, sort_keys=True)
    # One line per count triple, so that a new baseline's diff reads line by line.
    text = re.sub(r'\{\s*"insns": ([^,]+),\s*"loads": ([^,]+),\s*"stores": ([^\s}]+)\s*\}',
                  r'{"insns": \1, "loads": \2, "stores": \3}', text)
    pathlib.Path(args.baseline).write_text(text + "\n")


def where(now, then, kind):
    """The functions of a figure with their counts of KIND now and in the
    baseline, the largest changes first."""
    def count(functions, name):
        return functions.get(name, {}).get(kind, 0)

    changes = sorted(set(now) | set(then), key=lambda name: (-abs(count(now, name) - count(then, name)), name))
    return "\n".join(f"      {name}: {fmt(round(count(now, name), 1))} (baseline {fmt(round(count(then, name), 1))})"
                     for name in changes[:8])


def check(args):
    figures = read_figures(args.results)
    baseline = json.loads(pathlib.Path(args.baseline).read_text())
    # A run of some programs only (--program) is held to their figures only.
    ran = {listing.stem for listing in pathlib.Path(args.results).glob("*.figures")}
    checked = {name: then for name, then in baseline["figures"].items() if then["program"] in ran}
    failures = []
    for name, then in checked.items():
        now = figures.get(name)
        if now is None:
            failures.append(f"{name}: no longer counted (its program failed or the figure was renamed)")
            continue
        for kind in KINDS:
            if now[kind] > then[kind] * (1 + TOLERANCE) + 1e-9:
                rise = (now[kind] / then[kind] - 1) * 100 if then[kind] else float("inf")
                failures.append(f"{name}: {now[kind]:g} {KIND_NAMES[kind]} per operation, {rise:.1f} % above the "
                                f"baseline {then[kind]:g} (at most {TOLERANCE:.0%} allowed); where:\n"
                                f"{where(now['functions'], then['functions'], kind)}")
    for operation, against, limit in read_goals(args.goals)[0]:
        if goal_key(operation, against) not in baseline["goals_met"] or operation not in checked:
            continue
        r = ratio(figures, operation, against)
        if r is None or r > limit:
            shown = "not counted" if r is None else f"{r:.3f}, {(r / limit - 1) * 100:.1f} % over"
            functions = figures.get(operation, {}).get("functions", {})
            failures.append(f"{operation}: goal of at most {limit:.2f} x {against} missed ({shown}); where:\n"
                            f"{where(functions, baseline['figures'].get(operation, {}).get('functions', {}), 'insns')}")
    for name in figures:
        if name not in baseline["figures"]:
            print(f"note: {name} has no baseline yet (scripts/arm-counts.sh --update)")
    if failures:
        print(f"{args.label}: {len(failures)} count(s) above the baseline or goal(s) missed:")
        for failure in failures:
            print("  - " + failure)
        print("A peer's or a floor's count moves with its Debian package or the compiler; a rise that is "
              "meant, or that comes from there, takes a new baseline: scripts/arm-counts.sh --update, "
              "committed on its own.")
        sys.exit(1)
    print(f"{args.label}: every count within {TOLERANCE:.0%} of the baseline, every goal met there still met")


def fmt(value):
    return f"{int(value):,}" if value == int(value) else f"{value:,.1f}"


def comparisons_per_element(figures_by_arch):
    """How many comparisons each sort makes per element: its instructions per
    element over its instructions per comparison (the same regions, divided
    by the elements and by the comparisons). A sort's comparisons are its
    algorithm's, so they bound what its per-element figure can reach."""
    sorts = [name[:-len(" per element")] for name in next(iter(figures_by_arch.values()))
             if name.endswith(" per element")]
    cells = []
    for sort in sorts:
        counts = []
        for arch, figures in figures_by_arch.items():
            element, comparison = figures.get(sort + " per element"), figures.get(sort + " per comparison")
            if element and comparison and comparison["insns"]:
                counts.append(f"{element['insns'] / comparison['insns']:.1f} ({arch})")
        cells.append(f"{sort.split(' ')[0]} {', '.join(counts)}")
    return ["", "Comparisons per element, same inputs: " + "; ".join(cells) + "."] if sorts else []


def docs_section(goals, figures_by_arch, plot_name):
    arches = list(figures_by_arch)
    lines = [SECTION_BEGIN, "", "## Instruction counts on 32-bit ARM", "",
             "Written by `scripts/arm-counts.sh --update`: dynamic instructions, loads and stores per operation "
             "(memory accesses as qemu makes them: one per register an ldm, stm, ldrd or strd moves, one per VFP register, a 64-bit one included) of the library "
             "built as its Debian package is, counted under qemu-arm by the project's TCG plugin "
             "(`bench/arm/count_plugin.c`), for armhf (ARMv7-A, Thumb-2) and armel (ARMv5TE, ARM). Counts are "
             "exact and repeat from run to run. Each figure is a region over 2n iterations less one over n, so "
             "start-up and the marks cancel. A per-call figure includes the counting loop's own instructions "
             "once: the empty loop below is the least of it, and each figure's \"(counting loop)\" entry "
             "in the list of where the instructions go shows its share there. Peers are Debian's ARM builds called as an application calls them (glibc's "
             "bsearch out of line); floors are `bench/floor/` built as the library is. CI fails when a count "
             "rises more than 1 % above `bench/arm/baseline/` or a goal met there is missed. \"?\" is code "
             "of a file without a symbol for it (glibc's internal functions: its ARM packages keep only the "
             "exported ones).", ""]
    header = "| operation | " + " | ".join(f"{a} instructions | {a} loads | {a} stores" for a in arches) + " |"
    lines += [header, "|---|" + "---|" * (3 * len(arches))]
    names = list(next(iter(figures_by_arch.values())))
    for name in names:
        cells = []
        for arch in arches:
            f = figures_by_arch[arch].get(name)
            cells += [fmt(f[k]) if f else "–" for k in KINDS]
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    lines += ["", "| goal: operation ÷ what it is set against, instructions | "
              + " | ".join(arches) + " | at most |", "|---|" + "---|" * (len(arches) + 1)]
    for operation, against, limit in goals:
        cells = []
        for arch in arches:
            r = ratio(figures_by_arch[arch], operation, against)
            cells.append("–" if r is None else f"{r:.2f} **{'met' if r <= limit else 'missed'}**")
        lines.append(f"| {operation} ÷ {against} | " + " | ".join(cells) + f" | {limit:.2f} |")
    lines += comparisons_per_element(figures_by_arch)
    lines += ["", f"![{plot_name}]({plot_name})", "", "Where the instructions go, per operation (armhf):", ""]
    for name, f in figures_by_arch[arches[0]].items():
        lines.append(f"- {name}: {format_functions(f['functions'])}")
    lines += ["", SECTION_END]
    return "\n".join(lines) + "\n"


def write_plot(goals, labels, figures_by_arch, path):
    data = path.with_suffix(".dat")
    rows = []
    for i, (operation, against, limit) in enumerate(goals):
        values = [ratio(f, operation, against) for f in figures_by_arch.values()]
        label = labels[goal_key(operation, against)]
        rows.append(f'{i} "{label}" ' + " ".join(f"{(v or 0) / limit:.4f}" for v in values))
    data.write_text("\n".join(rows) + "\n")
    columns = ", ".join(f"'{data}' using {3 + j}:xtic(2) title '{arch}'" for j, arch in enumerate(figures_by_arch))
    script = f"""set terminal png size 1100,560
set termoption noenhanced
set output '{path}'
set title 'ARM instructions per operation, as a fraction of the goal (1 = at the goal, lower is better)'
set style data histograms
set style fill solid 0.8 border -1
set xtics rotate by -30 font ',9'
set bmargin 7
set yrange [0:*]
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2
plot {columns}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    data.unlink()


def docs(args):
    goals, labels = read_goals(args.goals)
    figures_by_arch = {}
    for entry in args.results:
        arch, results = entry.split("=", 1)
        figures_by_arch[arch] = read_figures(results)
    plot = pathlib.Path(args.plot)
    write_plot(goals, labels, figures_by_arch, plot)
    doc = pathlib.Path(args.doc)
    text = doc.read_text()
    section = docs_section(goals, figures_by_arch, plot.name)
    if SECTION_BEGIN in text:
        start = text.index(SECTION_BEGIN)
        end = text.index(SECTION_END) + len(SECTION_END) + 1
        text = text[:start] + section + text[end:]
    else:
        # Beside the host's figures, before the notes that follow them.
        anchor = text.find("\n## Conditions")
        anchor = len(text) if anchor < 0 else anchor + 1
        text = text[:anchor] + section + "\n" + text[anchor:]
    doc.write_text(text)


# name, what it does, its positional arguments ("+" after a name: one or more)
COMMANDS = [
    ("show", show, "print every figure of a results directory", ["results"]),
    ("check", check, "fail on a count above the baseline or a met goal missed", ["results", "baseline", "goals"]),
    ("baseline", write_baseline, "write the baseline from a results directory", ["results", "baseline", "goals"]),
    ("docs", docs, "write the ARM section of the benchmarks page and its plot", ["goals", "doc", "plot", "results+"]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for name, run, help_text, arguments in COMMANDS:
        command = commands.add_parser(name, help=help_text)
        for argument in arguments:
            if argument.endswith("+"):
                command.add_argument(argument[:-1], nargs="+")
            else:
                command.add_argument(argument)
        command.set_defaults(run=run)
    commands.choices["check"].add_argument("--label", default="ARM counts")
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
