# SPDX-License-Identifier: MIT
"""The export list (tests/abi/exports/*.txt) as the documentation scripts
read it: every exported symbol, and its demangled form."""
import pathlib
import subprocess


def read_symbols(exports_dir):
    """The symbols of every list, in the lists' order; '#' starts a comment line."""
    symbols = []
    for path in sorted(pathlib.Path(exports_dir).glob("*.txt")):
        for line in path.read_text().splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                symbols.append(line)
    return symbols


def demangle(symbols):
    """Each symbol as c++filt reads it; a plain symbol comes back as it is."""
    result = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True, check=True)
    return result.stdout.splitlines()


def exported_names(exports_dir):
    """Names an application looks up: plain symbols, and free C++ functions."""
    symbols = read_symbols(exports_dir)
    names = set()
    for symbol, readable in zip(symbols, demangle(symbols)):
        if symbol == readable:
            names.add(symbol)
            continue
        name = readable.split("(", 1)[0]
        if "(" in readable and "::" not in name and " " not in name:
            names.add(name)
    return names
