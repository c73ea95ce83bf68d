#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Picks, from Doxygen's manual pages, the ones to install in section 3.

Doxygen writes a page per group, class and header, and a one-line page
(".so man3/<page>.3") for every member, struct fields and the C++ layer's
members included, under names as plain as "close", "time" or "lock" that
would shadow other manuals. Installed are:
  - the group pages, named basesvc_<group> ("sync" alone is another page);
  - the pages of the records and classes that include/basesvc.h declares,
    under their own names;
  - the page of the header, basesvc.h;
  - a link page for each exported function and variable of the symbol lists
    that has a page: the plain name, or for C++ linkage the demangled name
    of a free function (a class's members are on the class's page). An
    entry left out of the reference has no page, and gets none.

Usage: select-man-pages.py XML_DIR DOXYGEN_MAN_DIR EXPORTS_DIR OUT_DIR
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
from export_list import demangle, read_symbols  # noqa: E402

HEADER = "include/basesvc.h"
GROUP_PREFIX = "basesvc_"
LINK = re.compile(r"^\.so man3/(?P<target>.+)\.3\s*$")


def exported_names(exports_dir):
    """Names an application looks up: plain symbols, and free C++ functions."""
    symbols = read_symbols(exports_dir)
    demangled = demangle(symbols)
    names = set()
    for symbol, readable in zip(symbols, demangled):
        if symbol == readable:
            names.add(symbol)
            continue
        name = readable.split("(", 1)[0]
        if "(" in readable and "::" not in name and " " not in name:
            names.add(name)
    return names


def read_compounds(xml_dir):
    """The group names, and the names of the records and classes of HEADER."""
    groups, records = set(), set()
    for path in pathlib.Path(xml_dir).glob("*.xml"):
        for compound in ET.parse(path).getroot().iter("compounddef"):
            kind = compound.get("kind")
            name = compound.findtext("compoundname")
            location = compound.find("location")
            if kind == "group":
                groups.add(name)
            elif kind in ("class", "struct", "union") and location is not None:
                if location.get("file", "").endswith(HEADER):
                    records.add(name)
    return groups, records


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    xml_dir, man_dir, exports_dir, out_dir = (pathlib.Path(arg) for arg in sys.argv[1:])
    groups, records = read_compounds(xml_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    written = {}

    def write(name, text, origin):
        if name in written:
            sys.exit(f"{name}.3 would come from both {written[name]} and {origin}")
        written[name] = origin
        (out_dir / f"{name}.3").write_text(text)

    def page_name(page):
        return GROUP_PREFIX + page if page in groups else page

    for group in sorted(groups):
        text = (man_dir / f"{group}.3").read_text()
        title = re.escape(group)
        text = re.sub(rf'^\.TH "{title}"', f'.TH "{page_name(group)}"', text, count=1, flags=re.M)
        text = re.sub(rf"^{title} \\-", f"{page_name(group)} \\-", text, count=1, flags=re.M)
        write(page_name(group), text, f"group {group}")
    for page in sorted(records) + ["basesvc.h"]:
        write(page, (man_dir / f"{page}.3").read_text(), f"page {page}")

    for name in sorted(exported_names(exports_dir)):
        source = man_dir / f"{name}.3"
        if not source.exists():
            continue
        link = LINK.match(source.read_text())
        if not link:
            sys.exit(f"{source}: expected a link to the page documenting {name}")
        target = page_name(link.group("target"))
        if target not in written:
            sys.exit(f"{source}: links to {target}.3, which is not installed")
        write(name, f".so man3/{target}.3\n", f"link of {name}")
    print(f"{len(written)} manual pages in {out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
