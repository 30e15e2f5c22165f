#!/usr/bin/env python3
"""README's Layout table names every folder of the source tree, and no
folder that is not there: a folder added or moved without its row would
leave the map of the code wrong.

Usage: layout_test.py SOURCE_DIRECTORY
"""
import os
import re
import sys

# Made by the build and by tools/run, not sources (.gitignore).
NOT_SOURCES = {"build", "demo-world"}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    listed = set(re.findall(r"^\| `([^`/]+)/` \|", section, re.MULTILINE))
    folders = {name for name in os.listdir(root)
               if os.path.isdir(os.path.join(root, name)) and not name.startswith(".")
               and name not in NOT_SOURCES}
    missing, stale = sorted(folders - listed), sorted(listed - folders)
    if missing or stale:
        sys.exit(f"README's Layout table: missing {missing}, naming folders not there {stale}")
    print(f"README's Layout table names all {len(folders)} folders")


if __name__ == "__main__":
    main()
