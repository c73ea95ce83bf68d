#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails unless every exported symbol has a documented entry in the reference.

Reads the symbol lists (tests/abi/exports/*.txt, one symbol a line, '#'
starts a comment) and Doxygen's XML output. A plain symbol needs a documented
function or variable of that name in include/basesvc.h; a mangled one, once
demangled, a documented function there of that qualified name with as many
parameters; a vtable or typeinfo symbol, a documented class of the header.

Usage: check-doc-coverage.py XML_DIR EXPORTS_DIR
"""
import pathlib
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
from export_list import demangle, read_symbols  # noqa: E402

# The exported symbols are declared here; a name of the C++ layer's header
# does not stand for one of them.
HEADER = "include/basesvc.h"


def text_of(element):
    return "".join(element.itertext()).strip() if element is not None else ""


def is_documented(element):
    return bool(text_of(element.find("briefdescription")) or text_of(element.find("detaileddescription")))


def parameter_count(memberdef):
    params = memberdef.findall("param")
    # f(void) declares no parameter.
    if len(params) == 1 and text_of(params[0].find("type")) == "void" and params[0].find("declname") is None:
        return 0
    return len(params)


def split_top_level(arguments):
    """Splits a demangled parameter list at the commas outside brackets."""
    parts, depth, current = [], 0, ""
    for char in arguments:
        if char in "(<":
            depth += 1
        elif char in ")>":
            depth -= 1
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def parse_signature(demangled):
    """'A::f(int, char const*)' -> ('A::f', 2)."""
    open_at = demangled.index("(")
    inner = demangled[open_at + 1 : demangled.rindex(")")]
    return demangled[:open_at], len(split_top_level(inner))


def declared_in_header(element):
    location = element.find("location")
    return location is not None and location.get("file", "").endswith(HEADER)


def collect_documented(xml_dir):
    """Documented members of the header as (qualified name, kind, parameter count), and its documented classes."""
    members, classes = set(), set()
    for path in pathlib.Path(xml_dir).glob("*.xml"):
        root = ET.parse(path).getroot()
        for compound in root.iter("compounddef"):
            if compound.get("kind") in ("class", "struct") and is_documented(compound) and declared_in_header(compound):
                classes.add(compound.findtext("compoundname"))
            for member in compound.iter("memberdef"):
                if not is_documented(member) or not declared_in_header(member):
                    continue
                name = member.findtext("qualifiedname") or member.findtext("name")
                members.add((name, member.get("kind"), parameter_count(member)))
    return members, classes


def is_covered(symbol, demangled, members, classes):
    for prefix in ("typeinfo name for ", "typeinfo for ", "vtable for "):
        if demangled.startswith(prefix):
            return demangled[len(prefix) :] in classes
    if symbol == demangled:
        return any(name == symbol and kind in ("function", "variable") for name, kind, _ in members)
    name, count = parse_signature(demangled)
    return (name, "function", count) in members


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    xml_dir, exports_dir = sys.argv[1:]
    symbols = read_symbols(exports_dir)
    members, classes = collect_documented(xml_dir)
    missing = [
        f"{symbol} ({demangled})" if symbol != demangled else symbol
        for symbol, demangled in zip(symbols, demangle(symbols))
        if not is_covered(symbol, demangled, members, classes)
    ]
    if missing:
        print("exported without a documented entry in the reference:", file=sys.stderr)
        for entry in missing:
            print("  " + entry, file=sys.stderr)
        return 1
    print(f"all {len(symbols)} exported symbols have a documented entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())
