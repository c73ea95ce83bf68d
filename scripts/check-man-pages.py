#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails unless the installed section-3 manual pages lead every name to its
page: each exported function and variable that the reference documents
opens its family's page (basesvc_<group>, which describes it), never the
page of the whole header, each public class of the C++ layer has a page of
its own under its name (bs::timer), and each free function of the layer
(bs::config_string) opens the page of its namespace, bs.

The tree is read as man would: a page may be a ".so" line or a symbolic
link (dh_installman turns the one into the other) and may be compressed.

Usage: check-man-pages.py MAN3_DIR XML_DIR EXPORTS_DIR CXX_HEADER
"""
import gzip
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
from export_list import exported_names  # noqa: E402

SO_LINE = re.compile(r"^\.so (?:man3/)?(?P<target>.+)\s*$")
MAX_LINKS = 8


def find_page(man3, name):
    for suffix in (".3", ".3.gz"):
        path = man3 / f"{name}{suffix}"
        if path.exists():
            return path
    return None


def read_page(path):
    data = path.read_bytes()
    return (gzip.decompress(data) if path.name.endswith(".gz") else data).decode()


def landing_page(man3, name):
    """The page man shows for name, with its text, following links."""
    path = find_page(man3, name)
    for _ in range(MAX_LINKS):
        if path is None:
            return None, ""
        path = path.resolve()
        text = read_page(path)
        link = SO_LINE.match(text.splitlines()[0]) if text else None
        if not link:
            return path, text
        path = find_page(man3, re.sub(r"\.3(\.gz)?$", "", link.group("target")))
    sys.exit(f"{name}: more than {MAX_LINKS} links")


def documented_members(xml_dir):
    """Every documented member name, and the free functions of namespace bs."""
    names, free_functions = set(), set()
    for path in pathlib.Path(xml_dir).glob("*.xml"):
        for compound in ET.parse(path).getroot().iter("compounddef"):
            for member in compound.iter("memberdef"):
                names.add(member.findtext("name"))
                if compound.get("kind") == "namespace" and member.get("kind") == "function":
                    free_functions.add(member.findtext("qualifiedname"))
    return names, free_functions


def public_classes(header):
    """The classes and records the C++ layer defines in namespace bs, less
    those of its namespace detail."""
    classes, in_detail = set(), False
    for line in pathlib.Path(header).read_text().splitlines():
        if line.startswith("namespace detail"):
            in_detail = True
        elif line.startswith("} // namespace detail"):
            in_detail = False
        definition = re.match(r"^(?:class|struct) (\w+)(?!.*;\s*$)", line)
        if definition and not in_detail:
            classes.add("bs::" + definition.group(1))
    return classes


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    man3, xml_dir, exports_dir, header = (pathlib.Path(arg) for arg in sys.argv[1:])
    faults = []
    documented, free_functions = documented_members(xml_dir)
    names = exported_names(exports_dir) & documented
    for name in sorted(names):
        path, text = landing_page(man3, name)
        if path is None:
            faults.append(f"{name}: no manual page")
        elif not path.name.startswith("basesvc_") or f"\\fB{name}\\fP" not in text:
            faults.append(f"{name}: opens {path.name}, not the page of its family")
    classes = public_classes(header)
    for name in sorted(classes):
        path, text = landing_page(man3, name)
        if path is None or not re.search(rf'^\.TH "{re.escape(name)}" 3', text, re.M):
            faults.append(f"{name}: no manual page of its own")
    for name in sorted(free_functions):
        path, text = landing_page(man3, name)
        plain = name.split("::")[-1]
        if path is None or path.name not in ("bs.3", "bs.3.gz") or f"\\fB{plain}\\fP" not in text:
            faults.append(f"{name}: does not open the page of namespace bs")
    if faults:
        sys.exit("\n".join(faults))
    print(f"{len(names)} exported names open their family's page, {len(classes)} classes have pages, "
          f"{len(free_functions)} free functions open the namespace's page")
    return 0


if __name__ == "__main__":
    sys.exit(main())
