#!/usr/bin/env python3
"""Every include of the program's libraries points down: each folder may
include only the folders below it in FLOORS, and only the terminal front
end includes curses. The file formats, the journal, the file layer and the
world session never reach the console, the drawing or the screens, so that
check, export and import run without them.

Usage: floors_test.py SOURCE_DIRECTORY
"""
import os
import re
import sys

# Each library folder and the folders it may include, its floors below.
FLOORS = {
    "state": set(),
    "format": set(),
    "journal": set(),
    "files": {"state"},
    "session": {"format", "journal", "files", "state"},
    "presence": {"format", "files", "state"},
    "atlas": {"format"},
    "commands": {"atlas", "format", "journal", "files", "session", "state"},
    "console": {"format", "state"},
    "terminal": {"console", "format", "state"},
    "display": {"console", "format", "state"},
    "fields": {"display", "console", "format", "state"},
    "view": {"display", "console", "format", "state"},
    "editor": {"view", "fields", "display", "console", "session", "presence", "files", "journal",
               "format", "state"},
    "app": {"editor", "view", "fields", "display", "terminal", "console", "commands", "atlas",
            "session", "presence", "files", "journal", "format", "state"},
}
CURSES = re.compile(r'#include\s*<(n?curses\w*\.h|term\.h|ncursesw/[^>]+)>')
LOCAL = re.compile(r'#include\s*"([a-z_]+)/[^"]+"')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    faults = []
    for folder, allowed in FLOORS.items():
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            with open(os.path.join(root, folder, name), encoding="utf-8") as source:
                text = source.read()
            for included in LOCAL.findall(text):
                if included != folder and included not in allowed:
                    faults.append(f"{folder}/{name} includes {included}/, which is not below it")
            if folder != "terminal" and CURSES.search(text):
                faults.append(f"{folder}/{name} includes curses, which only terminal/ may")
    missing = [f for f in os.listdir(root) if os.path.isfile(os.path.join(root, f, "CMakeLists.txt"))
               and f not in FLOORS and f not in {"tests", "bench", "fuzz"}]
    faults += [f"{folder}/ is a library with no floor in this test" for folder in sorted(missing)]
    if faults:
        sys.exit("\n".join(faults))
    print(f"every include of the {len(FLOORS)} libraries points down")


if __name__ == "__main__":
    main()
