#!/usr/bin/env python3
"""What another author's presence costs the real olmedit.

Runs olmedit in a pseudo-terminal of 80 x 25 (TERM=xterm-256color) on the
world screen of a one-map world, and beside it the presence peer of the
tests (tests/support/presence_peer.cpp), another editor's presence alone.

- Idle: the editor's CPU time and its wakeups (voluntary context switches)
  over a few seconds with no key and no change, alone and with the peer in
  the world: an editor that polled would show them growing.
- A move: the peer publishes a new place; the time from the line sent to
  the peer to the first byte of the editor's frame that marks it, beside
  the floor measured in the same run: the same line's round trip through
  the peer, its pwrite and its answer, with no editor in it.
- A kill: the peer killed with SIGKILL; the time to the frame that takes
  its mark away.

    bench/presence_cost.py build/dev/olmedit build/dev/tests/presence_peer [MOVES]
"""

import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

QUIET_SECONDS = 0.2
IDLE_SECONDS = 3.0
RECORD = 6779


def read_until_quiet(master, quiet=QUIET_SECONDS):
    """Reads the editor's output until it has been quiet a while, or has ended."""
    while select.select([master], [], [], quiet)[0]:
        try:
            if not os.read(master, 65536):
                return
        except OSError:  # the editor has ended and its terminal is gone
            return


def cpu_and_wakeups(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    with open(f"/proc/{pid}/status") as status:
        wakeups = next(int(line.split()[1]) for line in status
                       if line.startswith("voluntary_ctxt_switches"))
    return ticks / os.sysconf("SC_CLK_TCK"), wakeups


def idle(pid, master):
    """CPU seconds and wakeups a second over IDLE_SECONDS with nothing to do."""
    cpu0, woken0 = cpu_and_wakeups(pid)
    started = time.monotonic()
    output = 0
    while time.monotonic() - started < IDLE_SECONDS:
        if select.select([master], [], [], 0.1)[0]:
            output += len(os.read(master, 65536))
    cpu1, woken1 = cpu_and_wakeups(pid)
    return (cpu1 - cpu0) / IDLE_SECONDS, (woken1 - woken0) / IDLE_SECONDS, output


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    olmedit, peer_program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    moves = int(sys.argv[3]) if len(sys.argv) == 4 else 200
    directory = tempfile.mkdtemp(prefix="olmedit-presence-")
    with open(os.path.join(directory, "WORLD.DAT"), "wb") as world:
        world.write((1).to_bytes(2, "little") + bytes(3198))
    with open(os.path.join(directory, "MAP.DAT"), "wb") as maps:
        maps.write(bytes([10, 2, 32, 0]) * 1600 + bytes(RECORD - 6400))

    pid, master = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.execve(olmedit, [olmedit], dict(os.environ, TERM="xterm-256color", USER="alice"))
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    read_until_quiet(master, 1.0)
    os.write(master, b" ")  # the about screen's key: the world screen
    read_until_quiet(master)

    alone = idle(pid, master)
    peer = subprocess.Popen([peer_program, "bob"], cwd=directory, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)

    def move(place):
        peer.stdin.write(place + "\n")
        peer.stdin.flush()
        peer.stdout.readline()

    move("0 4 2 1 1")
    read_until_quiet(master)
    beside = idle(pid, master)

    latencies, floors = [], []
    cpu_before, _ = cpu_and_wakeups(pid)
    for step in range(moves):
        sent = time.perf_counter()
        move(f"0 {4 + (step + 1) % 2} 2 1 1")  # never where it stands
        answered = time.perf_counter()
        if not select.select([master], [], [], 5.0)[0]:
            sys.exit("the editor never showed a move")
        shown = time.perf_counter()
        floors.append(answered - sent)
        latencies.append(shown - sent)
        read_until_quiet(master, 0.02)
    cpu_after, _ = cpu_and_wakeups(pid)

    killed = time.perf_counter()
    os.kill(peer.pid, signal.SIGKILL)
    peer.wait()
    gone = None
    if select.select([master], [], [], 5.0)[0]:
        gone = time.perf_counter() - killed
    read_until_quiet(master)

    os.write(master, b"q")
    read_until_quiet(master)
    os.waitpid(pid, 0)
    left = sorted(os.listdir(directory))
    for name in left:
        os.remove(os.path.join(directory, name))
    os.rmdir(directory)

    print(f"idle alone:        {alone[0] * 1000:.3f} ms CPU/s, {alone[1]:.1f} wakeups/s, "
          f"{alone[2]} bytes to the terminal")
    print(f"idle with another: {beside[0] * 1000:.3f} ms CPU/s, {beside[1]:.1f} wakeups/s, "
          f"{beside[2]} bytes to the terminal")
    print(f"a move, {moves} times: median {statistics.median(latencies) * 1e6:.0f} us, "
          f"p99 {percentile(latencies, 0.99) * 1e6:.0f} us to the editor's frame; "
          f"floor (the peer's own round trip) median {statistics.median(floors) * 1e6:.0f} us, "
          f"p99 {percentile(floors, 0.99) * 1e6:.0f} us")
    print(f"the editor's CPU a move: {(cpu_after - cpu_before) / moves * 1e6:.0f} us")
    print("a kill -9 to the frame without the mark: " +
          (f"{gone * 1000:.1f} ms" if gone is not None else "never"))
    print(f"files left after quitting: {left}")


if __name__ == "__main__":
    main()
