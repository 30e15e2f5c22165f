#!/usr/bin/env python3
"""The README and the manual page name the same keys on the world screen and
in the map editor, and the same commands and options on the command line: a
key or a command added to one and not the other leaves a reader of that one
without it.

The README's keys are the first column of each screen's table of keys (and
of the background colours' table); the manual page's are the bold keys that
head its tagged paragraphs (.TP) in THE WORLD SCREEN and THE MAP EDITOR, and
the keys of its colour tables. The commands are the README's synopsis block
and the manual page's SYNOPSIS.

Usage: docs_keys_test.py SOURCE_DIRECTORY
"""
import os
import re
import shlex
import sys

# The README says "arrows" where the manual page names the four.
ARROWS = {"Up", "Down", "Left", "Right"}
# Keys named in words rather than in backticks.
NAMED_KEYS = ("Enter", "Escape")
TROFF_ESCAPES = {r"\(ti": "~", r"\(ha": "^", r"\(ga": "`", r"\e": "\\", r"\-": "-", r"\|": ""}


def readme_section(text, heading):
    return text.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]


def manual_section(text, heading):
    return text.split(f"\n.SH {heading}\n", 1)[1].split("\n.SH ", 1)[0]


def untroff(text):
    for escape, plain in TROFF_ESCAPES.items():
        text = text.replace(escape, plain)
    return text


def keys_of_cell(cell):
    """The keys one cell of a README table names: `1`-`9` is a range."""
    keys = set()
    cell = cell.replace(r"\|", "|")
    for first, last in re.findall(r"`([^`]+)`-`([^`]+)`", cell):
        keys.update(chr(code) for code in range(ord(first), ord(last) + 1))
    keys.update(re.findall(r"`([^`]+)`", cell))
    if "arrows" in cell:
        keys |= ARROWS
    keys.update(name for name in NAMED_KEYS if re.search(rf"\b{name}\b", cell))
    return keys


def readme_keys(section):
    """The first column of the tables whose first heading is key or keys."""
    keys = set()
    in_table = False
    for line in section.splitlines():
        if not line.startswith("|"):
            in_table = False
            continue
        cells = [cell.strip() for cell in re.split(r"(?<!\\)\|", line)[1:-1]]
        if cells[0] in ("key", "keys"):
            in_table = True
        elif in_table and not set(cells[0]) <= {"-"}:
            # The background table has two columns of keys.
            for index, heading_cell in enumerate(cells):
                if index == 0 or (len(cells) == 4 and index == 2):
                    keys |= keys_of_cell(heading_cell)
    return keys


def bold_words(request):
    """The bold words of a .B or .BR line."""
    macro, _, rest = request.partition(" ")
    arguments = shlex.split(untroff(rest).replace("\\", "\\\\"))
    bold = arguments if macro == ".B" else arguments[0::2]
    return {word for argument in bold for word in argument.replace(",", " ").split()}


def manual_keys(section):
    keys = set()
    lines = section.splitlines()
    in_example = False
    for previous, line in zip([""] + lines, lines):
        if line == ".EX":
            in_example = True
        elif line == ".EE":
            in_example = False
        elif in_example:
            # "1  blue   6  brown" and "Alt-1  or  x   black": a key stands alone.
            keys.update(re.findall(r"(?:^|\s)(\S)(?=\s{2,})", untroff(line)))
        elif previous == ".TP" and line.startswith((".B ", ".BR ")):
            keys |= bold_words(line)
    return keys - {"or"}


def readme_commands(text):
    block = readme_section(text, "The command line").split("```", 2)[1]
    words = set()
    for line in block.splitlines():
        usage = line.split("  ")[0]
        words.update(re.findall(r"--[a-z0-9]+|\b(?:check|export|import)\b", usage))
    return words


def manual_commands(text):
    synopsis = untroff(manual_section(text, "SYNOPSIS"))
    return set(re.findall(r"--[a-z0-9]+|\b(?:check|export|import)\b", synopsis))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        readme_text = readme.read()
    with open(os.path.join(root, "doc", "olmedit.1"), encoding="utf-8") as page:
        manual_text = page.read()
    pairs = [
        ("the world screen's keys", readme_keys(readme_section(readme_text, "The world screen")),
         manual_keys(manual_section(manual_text, "THE WORLD SCREEN"))),
        ("the map editor's keys", readme_keys(readme_section(readme_text, "The map editor")),
         manual_keys(manual_section(manual_text, "THE MAP EDITOR"))),
        ("the commands", readme_commands(readme_text), manual_commands(manual_text)),
    ]
    wrong = []
    for what, in_readme, in_manual in pairs:
        if len(in_readme) < 5:
            wrong.append(f"{what}: the README's were not found")
        if in_readme != in_manual:
            wrong.append(f"{what}: only in README {sorted(in_readme - in_manual)}, "
                         f"only in the manual page {sorted(in_manual - in_readme)}")
    if wrong:
        sys.exit("\n".join(wrong))
    print("README and the manual page name the same "
          + ", ".join(f"{len(in_readme)} of {what}" for what, in_readme, _ in pairs))


if __name__ == "__main__":
    main()
