#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Picks, from Doxygen's manual pages, the ones to install in section 3.

Doxygen writes a page per group, class and header, and a one-line page
(".so man3/<page>.3") for every member, struct fields and the C++ layer's
members included, under names as plain as "close", "time" or "lock" that
would shadow other manuals; and its one-line page of a function often names
the header's page rather than the family's. Installed are:
  - the group pages, named basesvc_<group> ("sync" alone is another page);
  - the pages of the public records and classes that the headers declare
    (a class's private helpers have none), under
    their own names, the C++ layer's with their namespace (bs::timer);
  - the page of the header, basesvc.h, and that of the C++ layer's
    namespace, bs, with a link page for each of its free functions
    (bs::config_string);
  - a link page for each exported function and variable of the symbol lists
    that the reference documents (the plain name, or for C++ linkage the
    demangled name of a free function; a class's members are on the class's
    page), to the page of the group whose section of the header declares
    it. The link follows from the symbol lists and the header's groups, so
    a new export needs no edit here; an export documented outside every
    group fails the run. An entry left out of the reference has no page,
    and gets none.

Usage: select-man-pages.py XML_DIR DOXYGEN_MAN_DIR EXPORTS_DIR OUT_DIR
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
from export_list import exported_names  # noqa: E402

HEADERS = ("include/basesvc.h", "include/basesvc.hpp")
GROUP_PREFIX = "basesvc_"
NAMESPACE = "bs"


def read_compounds(xml_dir):
    """The groups with the members each documents, the public records and
    classes the headers declare, and every member name documented anywhere."""
    groups, records, documented, namespace_functions = {}, set(), set(), set()
    for path in pathlib.Path(xml_dir).glob("*.xml"):
        for compound in ET.parse(path).getroot().iter("compounddef"):
            kind = compound.get("kind")
            name = compound.findtext("compoundname")
            members = {member.findtext("name") for member in compound.iter("memberdef")}
            documented |= members
            location = compound.find("location")
            if kind == "group":
                groups[name] = members
            elif kind == "namespace" and name == NAMESPACE:
                namespace_functions = {
                    member.findtext("qualifiedname")
                    for member in compound.iter("memberdef")
                    if member.get("kind") == "function"
                }
            elif kind in ("class", "struct", "union") and location is not None and compound.get("prot") == "public":
                if location.get("file", "").endswith(HEADERS):
                    records.add(name)
    return groups, records, documented, namespace_functions


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    xml_dir, man_dir, exports_dir, out_dir = (pathlib.Path(arg) for arg in sys.argv[1:])
    groups, records, documented, namespace_functions = read_compounds(xml_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    written = {}

    def write(name, text, origin):
        if name in written:
            sys.exit(f"{name}.3 would come from both {written[name]} and {origin}")
        written[name] = origin
        (out_dir / f"{name}.3").write_text(text)

    for group in sorted(groups):
        text = (man_dir / f"{group}.3").read_text()
        title = re.escape(group)
        page = GROUP_PREFIX + group
        text = re.sub(rf'^\.TH "{title}"', f'.TH "{page}"', text, count=1, flags=re.M)
        text = re.sub(rf"^{title} \\-", f"{page} \\-", text, count=1, flags=re.M)
        write(page, text, f"group {group}")
    # Doxygen files a page of a namespaced class under its name with '_' for
    # each "::"; it is installed under the name an application writes.
    for record in sorted(records) + ["basesvc.h", NAMESPACE]:
        write(record, (man_dir / f"{record.replace('::', '_')}.3").read_text(), f"page {record}")

    for name in sorted(exported_names(exports_dir) & documented):
        families = [group for group, members in groups.items() if name in members]
        if len(families) != 1:
            sys.exit(f"{name} is documented in {len(families)} groups of the header, not in one: {families}")
        write(name, f".so man3/{GROUP_PREFIX}{families[0]}.3\n", f"link of {name}")
    for function in sorted(namespace_functions):
        write(function, f".so man3/{NAMESPACE}.3\n", f"link of {function}")
    print(f"{len(written)} manual pages in {out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
