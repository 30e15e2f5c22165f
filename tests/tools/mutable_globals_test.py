#!/usr/bin/env python3
"""Every piece of mutable state of the program's libraries is a part of the
program-state record (state/program_state.h), so that the reset at the start
of a run reaches it. This reads the writable data of the libraries' objects
and fails on any other variable: a new one would carry over from one
in-process run to the next (the unit tests, the soak and the fuzzer run the
program many times in one process).

Usage: mutable_globals_test.py OBJDUMP LIBRARY.a...
"""
import re
import subprocess
import sys

# The record itself, and the handles through which each library reaches its part.
RECORD = (
    re.compile(r"^program_part<.*>$"),
    re.compile(r"^\(anonymous namespace\)::Parts\(\)::parts$"),
)
# Writable data that is not a run's state, each with the reason.
OUTSIDE_A_RUN = {
    # Installed by a test around the runs it watches.
    "files": {"(anonymous namespace)::observer"},
    # Taken once by the entry before the first run, held to the end of the process.
    "lock": {"(anonymous namespace)::locked_directories"},
    # A constant table, computed on first use.
    "picture": {"DrawWorldPicture(AtlasWorld const&)::ink"},
}
WRITABLE = re.compile(r"^\.(bss|data)(\.|$)")


def writable_variables(objdump, library):
    """(object file, name) of each variable in a writable section."""
    listing = subprocess.run([objdump, "-t", "-C", library], check=True,
                             capture_output=True, text=True).stdout
    member = "?"
    for line in listing.splitlines():
        if "file format" in line:
            member = line.split(":")[0]
            continue
        # address, seven flag characters, section, size, name
        match = re.match(r"^\S+ (.{7}) (\S+)\s+\S+\s+(.*)$", line)
        if not match or "O" not in match.group(1):
            continue
        section, name = match.group(2), re.sub(r"^\.hidden\s+", "", match.group(3))
        if WRITABLE.match(section) and not section.startswith(".data.rel.ro"):
            yield member, name


def allowed(member, name):
    compilers = ("__", "DW.ref.", "guard variable for ", "std::__ioinit")
    if name.startswith(compilers):
        return True  # the compiler's, the runtime's and the sanitizers' own
    if any(pattern.match(name) for pattern in RECORD):
        return True
    stem = re.sub(r"\.(cpp\.)?o$", "", member)
    return name in OUTSIDE_A_RUN.get(stem, set())


def main():
    objdump, libraries = sys.argv[1], sys.argv[2:]
    strays = []
    for library in libraries:
        for member, name in writable_variables(objdump, library):
            if not allowed(member, name):
                strays.append(f"{library} {member}: {name}")
    if strays:
        print("mutable variables outside the program-state record; keep them in a "
              "part reached through ProgramPart<...>():")
        print("\n".join("  " + stray for stray in strays))
        return 1
    print(f"{len(libraries)} libraries: all mutable state is in the program-state record")
    return 0


if __name__ == "__main__":
    sys.exit(main())
