#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Plants one fault at a time in library sources and runs the tests that
reach them, to see which faults the suite misses.

    scripts/mutate.py [--build DIR] [--tests REGEX] [--sample N] [--list]
                      [--asan auto|always|never] [--asan-build DIR] FILE...

Each mutant changes one line: a relational operator swapped (< and <=,
> and >=, == and !=), an integer constant one higher, a call statement
deleted, a returned constant changed, or an if condition negated. For every
mutant the script rebuilds the test executables that CTest runs for REGEX
(default: the file's own area, the interface checks, the hostile-input
table and the fault tests) in a configured build tree (default
build/mutation, configured from the debug preset when missing), runs those
tests, and restores the file.
A leak or an overflow passes the debug build's tests unseen, so a mutant that
survives them runs the same tests once more in an AddressSanitizer build
(default build/mutation-asan, configured from the asan preset, run with that
preset's environment): with --asan auto (the default) only a mutant that
deletes a call that frees or destroys, or changes a line that copies or
allocates (a length, a size); with --asan always every survivor; never with
--asan never. Each verdict names the lane that caught the mutant.
A mutant that does not compile is set aside; one that every lane passes
"survives" and is listed with its line, for a person to judge whether it is
a real gap or an equivalent change; each mutant's verdict goes to standard
error as it comes. --sample N draws N mutants per file (the
same ones for the same --seed), for a quick pass over many files. The source
is restored even when the run is interrupted.
"""
import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Longest a mutant's test run may take; the debug suite's longest area runs
# in well under a minute.
RUN_BOUND_S = 180

RELATIONAL = [(" < ", " <= "), (" <= ", " < "), (" > ", " >= "), (" >= ", " > "),
              (" == ", " != "), (" != ", " == ")]
RETURNS = [("return 0;", "return -1;"), ("return -1;", "return 0;"),
           ("return true;", "return false;"), ("return false;", "return true;")]
CALL_STATEMENT = re.compile(r"^(\s*)(?:[A-Za-z_][\w:]*(?:\.|->))*[A-Za-z_][\w:]*\(.*\);\s*$")
IF_CONDITION = re.compile(r"^(\s*(?:\} else )?if \()(.*)(\)\s*(?:\{|return .*;|continue;|break;)?\s*)$")
INTEGER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
# Lines whose mutants only a sanitizer may catch: a deleted call that gives
# memory or an object back leaks, a changed length or size of a copy or an
# allocation overflows.
RELEASING_CALL = re.compile(r"\b(?:free|release|delete_object|\w*destroy|\w*destory)\s*\(")
SIZING_CALL = re.compile(r"\b(?:mem(?:cpy|move|set)|str(?:n?cpy|n?cat)|v?snprintf|fgets|m?alloc|calloc|realloc"
                         r"|reallocate)\s*\(|\bsizeof\b")


def is_code(line):
    text = line.strip()
    return text and not text.startswith(("//", "/*", "*", "#"))


def balanced(text):
    depth = 0
    for char in text:
        depth += {"(": 1, ")": -1}.get(char, 0)
        if depth < 0:
            return False
    return depth == 0


def mutants_of(lines):
    """Yields (line index, description, new line) for every mutant."""
    for index, line in enumerate(lines):
        if not is_code(line):
            continue
        for old, new in RELATIONAL:
            start = line.find(old)
            while start >= 0:
                yield index, f"'{old.strip()}' -> '{new.strip()}'", line[:start] + new + line[start + len(old):]
                start = line.find(old, start + 1)
        for old, new in RETURNS:
            if old in line:
                yield index, f"'{old}' -> '{new}'", line.replace(old, new, 1)
        for match in INTEGER.finditer(line):
            value = int(match.group(1))
            yield index, f"{value} -> {value + 1}", line[:match.start()] + str(value + 1) + line[match.end():]
        call = CALL_STATEMENT.match(line)
        if call and not line.strip().startswith(("return", "delete")):
            yield index, "call deleted", call.group(1) + "(void)0;\n"
        condition = IF_CONDITION.match(line)
        if condition and balanced(condition.group(2)):
            yield index, "condition negated", condition.group(1) + "!(" + condition.group(2) + ")" + condition.group(3)


def sanitizer_may_catch(old_line, description):
    if description == "call deleted":
        return bool(RELEASING_CALL.search(old_line))
    return bool(SIZING_CALL.search(old_line))


def default_tests(path):
    area = os.path.relpath(path, os.path.join(ROOT, "src")).split(os.sep)[0]
    return rf"^({area}|abi|fault|hostile)\."


class Lane:
    """A build tree configured from a preset, and the environment its tests
    run with (the preset's test environment)."""

    def __init__(self, name, build):
        self.name = name
        self.build = build
        with open(os.path.join(ROOT, "CMakePresets.json")) as presets:
            tests = [preset for preset in json.load(presets).get("testPresets", []) if preset["name"] == name]
        self.environment = dict(os.environ, **(tests[0].get("environment", {}) if tests else {}))
        self.targets = []

    def ensure_built(self, jobs):
        if not os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", ROOT, "-B", self.build, "--preset", self.name],
                           check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", self.build, "--", f"-j{jobs}"], check=True, stdout=subprocess.DEVNULL)


def test_targets(build, regex):
    """The executables CTest runs for REGEX, as build targets."""
    listing = subprocess.run(["ctest", "--test-dir", build, "-R", regex, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    targets = set()
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        if command and os.path.dirname(command[0]).startswith(build):
            targets.add(os.path.basename(command[0]))
    return sorted(targets)


def killed(lane, regex, jobs):
    """None when the mutant does not build, else whether a test failed."""
    built = subprocess.run(["cmake", "--build", lane.build, "--target", *lane.targets, "--", f"-j{jobs}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if built.returncode != 0:
        return None
    # One failing test is enough: a mutant that makes many tests hang would
    # otherwise cost each of them its whole timeout. The tests' own TIMEOUT
    # (minutes, for emulators) outranks ctest's --timeout, so a run that
    # outlives RUN_BOUND_S is taken as hung, which is a failure, and killed
    # with everything it started.
    tested = subprocess.Popen(["ctest", "--test-dir", lane.build, "-R", regex, "-j", str(jobs), "--stop-on-failure"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                              env=lane.environment)
    try:
        return tested.wait(timeout=RUN_BOUND_S) != 0
    except subprocess.TimeoutExpired:
        return True
    finally:
        # Whatever the run leaves behind goes with it: a test still hanging
        # after a stop at the first failure, or after an interruption.
        try:
            os.killpg(tested.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        tested.wait()


def judge(mutant, lanes, regex, args):
    """The verdict on one mutant: "did not build", "caught (LANE)" or
    "survived (LANES RUN)", and whether it was caught."""
    old_line, description = mutant
    run = []
    for lane in lanes:
        if run and (args.asan == "never" or args.asan == "auto" and not sanitizer_may_catch(old_line, description)):
            break
        result = killed(lane, regex, args.jobs)
        if result is None:
            # Only the first lane decides that a mutant does not compile;
            # a later lane's compiler may refuse it for its warnings alone.
            if not run:
                return "did not build", None
            continue
        run.append(lane.name)
        if result:
            return f"caught ({lane.name})", True
    return f"survived ({', '.join(run)})", False


def mutate_file(path, lanes, args):
    regex = args.tests or default_tests(path)
    with open(path) as source:
        original = source.read()
    lines = original.splitlines(keepends=True)
    mutants = list(mutants_of(lines))
    if args.sample and len(mutants) > args.sample:
        mutants = sorted(random.Random(f"{args.seed}:{os.path.relpath(path, ROOT)}").sample(mutants, args.sample))
    if args.list:
        for index, description, _ in mutants:
            print(f"{os.path.relpath(path, ROOT)}:{index + 1}: {description}")
        return 0, 0, []
    for lane in lanes:
        lane.targets = test_targets(lane.build, regex)
    caught, stillborn, survivors = {}, 0, []
    try:
        for index, description, new_line in mutants:
            with open(path, "w") as source:
                source.write("".join(lines[:index] + [new_line] + lines[index + 1:]))
            verdict, result = judge((lines[index], description), lanes, regex, args)
            print(f"  {os.path.relpath(path, ROOT)}:{index + 1}: {description}: {verdict}", file=sys.stderr, flush=True)
            if result is None:
                stillborn += 1
            elif result:
                caught[verdict] = caught.get(verdict, 0) + 1
            else:
                survivors.append(f"{os.path.relpath(path, ROOT)}:{index + 1}: {description}: {verdict}: "
                                 f"{new_line.strip()}")
    finally:
        with open(path, "w") as source:
            source.write(original)
    return caught, stillborn, survivors


def by_lane(caught):
    return ", ".join(f"{count} {verdict[len('caught ('):-1]}" for verdict, count in sorted(caught.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "mutation"))
    parser.add_argument("--asan", choices=["auto", "always", "never"], default="auto",
                        help="which survivors of the debug build also run under AddressSanitizer (default: auto)")
    parser.add_argument("--asan-build", default=os.path.join(ROOT, "build", "mutation-asan"))
    parser.add_argument("--tests", help="CTest regex of the tests to run (default: the file's area)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--sample", type=int, help="mutants drawn per file (default: all)")
    parser.add_argument("--seed", default="0", help="seed of the draw")
    parser.add_argument("--list", action="store_true", help="only list the mutants")
    args = parser.parse_args()
    lanes = [Lane("debug", os.path.abspath(args.build))]
    if args.asan != "never":
        lanes.append(Lane("asan", os.path.abspath(args.asan_build)))
    if not args.list:
        for lane in lanes:
            lane.ensure_built(args.jobs)
    total_caught = total_live = 0
    for name in args.files:
        path = os.path.abspath(name)
        caught, stillborn, survivors = mutate_file(path, lanes, args)
        if args.list:
            continue
        caught_count = sum(caught.values())
        live = caught_count + len(survivors)
        total_caught += caught_count
        total_live += live
        share = 100.0 * caught_count / live if live else 100.0
        print(f"{os.path.relpath(path, ROOT)}: {caught_count}/{live} caught ({share:.1f} %; {by_lane(caught) or 'none'}),"
              f" {stillborn} did not build")
        for survivor in survivors:
            print(f"  survived {survivor}")
        sys.stdout.flush()
    if not args.list and total_live:
        print(f"total: {total_caught}/{total_live} caught ({100.0 * total_caught / total_live:.1f} %)")


if __name__ == "__main__":
    main()
