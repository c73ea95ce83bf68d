#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns CTest's view of a cross-built test tree into the list that the
booted ARM guest runs (see run_tests.c for its format), so that the guest
runs exactly the tests, commands, environments and time limits CTest would.

    guest_test_list.py BUILD_DIR LIST FILES [CTEST SELECTION ARGUMENTS]

Each test CTest would start under the user-mode emulator runs in the guest
as the program itself: the emulator and its options go (they set up the
emulation: the loader's root, its library path, the core), and what the
emulator would hand to the program through QEMU_SET_ENV becomes plain
environment. Tests whose command is a host program (CMake scripts that check
build artifacts, a Python driver) cannot run in a guest that has neither;
they are named on standard output as skipped. FILES receives the program
files the guest needs, one per line. The selection arguments (-R, -E, -L,
-LE) limit the list as they limit what CTest runs.
"""
import json
import os
import subprocess
import sys

# qemu-user options that take no argument; every other option takes one.
EMULATOR_FLAGS = {"-h", "-help", "-singlestep", "-strace", "-version"}
# CTest's limit for a test that sets none.
DEFAULT_TIMEOUT_SECONDS = 1500
# Properties the guest runner does not carry out; a test that sets one
# cannot be judged as CTest would judge it.
UNSUPPORTED_PROPERTIES = {
    "WILL_FAIL",
    "PASS_REGULAR_EXPRESSION",
    "FAIL_REGULAR_EXPRESSION",
    "SKIP_REGULAR_EXPRESSION",
    "SKIP_RETURN_CODE",
}


def without_emulator(command):
    """The program and its arguments, or None when the command is a host program."""
    if not os.path.basename(command[0]).startswith("qemu-"):
        return None
    i = 1
    while i < len(command) and command[i].startswith("-"):
        i += 1 if command[i] in EMULATOR_FLAGS else 2
    return command[i:]


def guest_environment(entries):
    env = []
    for entry in entries:
        name, _, value = entry.partition("=")
        if name == "QEMU_SET_ENV":
            env.extend(value.split(","))
        elif not name.startswith("QEMU_"):
            env.append(entry)
    return env


def main():
    build_dir, list_path, files_path = sys.argv[1:4]
    selection = sys.argv[4:]
    shown = subprocess.run(
        ["ctest", "--test-dir", build_dir, "--show-only=json-v1", *selection],
        check=True,
        capture_output=True,
        text=True,
    )
    tests = json.loads(shown.stdout)["tests"]
    entries, files, skipped = [], set(), []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if properties.get("DISABLED"):
            continue
        program = without_emulator(test["command"])
        if program is None:
            skipped.append(f"{test['name']} (host program {os.path.basename(test['command'][0])})")
            continue
        unsupported = UNSUPPORTED_PROPERTIES & properties.keys()
        if unsupported:
            sys.exit(f"guest_test_list: {test['name']} sets {', '.join(sorted(unsupported))}")
        lines = [
            f"test {test['name']}",
            f"timeout {int(properties.get('TIMEOUT', DEFAULT_TIMEOUT_SECONDS))}",
        ]
        if "WORKING_DIRECTORY" in properties:
            lines.append(f"dir {properties['WORKING_DIRECTORY']}")
        lines += [f"env {entry}" for entry in guest_environment(properties.get("ENVIRONMENT", []))]
        lines += [f"arg {arg}" for arg in program]
        lines.append("run")
        entries.append("\n".join(lines))
        files.add(program[0])
    with open(list_path, "w") as out:
        out.write("\n".join(entries) + "\n")
    with open(files_path, "w") as out:
        out.write("".join(f"{path}\n" for path in sorted(files)))
    print(f"{len(entries)} of {len(tests)} tests run in the guest")
    for name in skipped:
        print(f"  skipped in the guest: {name}")


if __name__ == "__main__":
    main()
