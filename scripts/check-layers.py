#!/usr/bin/env python3
"""scripts/check-layers.py [ROOT]: fails on an include that runs up the layers.

Every #include "folder/..." and #include <Q...> of the C++ files under ROOT (the source
tree by default) is held against the table below: a folder's files may not include what
its row forbids, and a program's folder in app/ may include only its own files and the
rooms the programs share. Prints each include that breaks a rule, with the rule, and
exits 1 when there is any; exits 0 and prints nothing otherwise.
"""

import os
import re
import sys

QT = "Qt"  # any Qt header: <QString>, <QtWidgets/...>

# folder: what its files may not include. A folder renamed is one line here.
FORBIDDEN = {
    "util/": ["serial/", "instrument/", "app/", "sim/", "tests/", "bench/", "fuzz/", QT],
    "serial/": ["instrument/", "app/", "sim/", "tests/", "bench/", "fuzz/", QT],
    "instrument/": ["app/", "sim/", "tests/", "bench/", "fuzz/", QT],
    "sim/": ["app/", "tests/", "bench/", "fuzz/", QT],
}

# app/'s rooms that the programs share; every other folder in app/ is one program's, and
# neither another program's folder nor a shared room may include it.
SHARED_APP_ROOMS = [
    "cli",
    "fixture",
    "monitor_shared",
    "resources",
    "dialogkit",
    "dialog_run",
    "procedure",
    "station",
]

SOURCE_SUFFIXES = (".cpp", ".h", ".cc", ".hpp", ".h.in", ".cpp.in")
SKIPPED_FOLDERS = {".git", "build", "debian", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Qt[A-Za-z]*(/|$)|^Q[A-Z][A-Za-z]*$")


def app_room(path):
    """The room of app/ a path names ("init" for app/init/...), or None."""
    parts = path.split("/")
    if len(parts) >= 3 and parts[0] == "app":
        return parts[1]
    return None


def broken_rules(source, included, angle):
    """The rules that `source` (a path from the root) breaks by including `included`."""
    rules = []
    if angle:
        if QT_HEADER.match(included):
            for folder, forbidden in FORBIDDEN.items():
                if source.startswith(folder) and QT in forbidden:
                    rules.append(f"{folder} knows no Qt")
        return rules
    for folder, forbidden in FORBIDDEN.items():
        if source.startswith(folder):
            for below in forbidden:
                if below != QT and included.startswith(below):
                    rules.append(f"{folder} may not include {below}")
    own = app_room(source)
    other = app_room(included)
    if own is not None and other is not None and other != own and other not in SHARED_APP_ROOMS:
        if own in SHARED_APP_ROOMS:
            rules.append(f"app/{own}/ is shared and may not include a program's app/{other}/")
        else:
            rules.append(f"app/{own}/ may not include another program's app/{other}/")
    return rules


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(s for s in subfolders if s not in SKIPPED_FOLDERS and not s.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = 0
    for source in source_files(root):
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(2)
                for rule in broken_rules(source, included, match.group(1) == "<"):
                    print(f"{source}:{number}: includes {included}: {rule}")
                    problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
