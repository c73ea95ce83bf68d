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
