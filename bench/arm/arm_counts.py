#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the ARM counting programs' output into per-operation figures.

Each program writes "figure REGION_N REGION_2N DIVISOR NAME" lines (figure.h)
and the plugin a report of its regions (count_plugin.c); a figure is the
region over 2n iterations less the one over n, divided by DIVISOR, for the
instructions, loads and stores and for each function the region ran in.

    arm_counts.py show RESULTS_DIR
"""
import argparse
import pathlib
import sys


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


def difference(twice, once, divisor):
    return tuple((b - a) / divisor for a, b in zip(once, twice))


def read_figures(results):
    """{name: {"total": (...), "functions": {name: (...)}}} over every program."""
    figures = {}
    for listing in sorted(results.glob("*.figures")):
        regions = read_report(listing.with_suffix(".report"))
        for line in listing.read_text().splitlines():
            fields = line.split(maxsplit=4)
            if len(fields) != 5 or fields[0] != "figure":
                continue
            once, twice = regions.get(int(fields[1])), regions.get(int(fields[2]))
            if once is None or twice is None:
                sys.exit(f"{listing}: no count for figure {fields[4]}")
            divisor = float(fields[3])
            zero = (0, 0, 0)
            functions = {
                name: difference(twice["functions"].get(name, zero), once["functions"].get(name, zero), divisor)
                for name in set(once["functions"]) | set(twice["functions"])
            }
            figures[fields[4]] = {
                "program": listing.stem,
                "total": difference(twice["total"], once["total"], divisor),
                "functions": {k: v for k, v in functions.items() if any(v)},
            }
    return figures


def format_functions(functions, limit=6):
    busiest = sorted(functions.items(), key=lambda item: -item[1][0])[:limit]
    return ", ".join(f"{name} {counts[0]:g}" for name, counts in busiest)


def show(args):
    figures = read_figures(pathlib.Path(args.results))
    print(f"{'operation':<52} {'insns':>10} {'loads':>9} {'stores':>9}  where")
    for name, figure in figures.items():
        insns, loads, stores = figure["total"]
        print(f"{name:<52} {insns:>10.1f} {loads:>9.1f} {stores:>9.1f}  {format_functions(figure['functions'])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    show_parser = commands.add_parser("show", help="print every figure of a results directory")
    show_parser.add_argument("results")
    show_parser.set_defaults(run=show)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
