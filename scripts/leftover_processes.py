#!/usr/bin/env python3
"""Lists the processes a test run started that are still running.

scripts/test.sh gives every process it starts the run's mark in the
environment (LC_TEST_RUN, inherited by everything the stages start, also by
peers that left their parent's process group or session) and the stage in
LC_TEST_STAGE. This lists each process that carries the mark, except this
one and its ancestors (the script that asks):

    leftover_processes.py MARK             one line per process: pid, stage, command line
    leftover_processes.py --end MARK       the same, then ends them (SIGTERM, then SIGKILL)

Exit status 0 when none is left, 1 when some were listed.
"""
import os
import signal
import sys
import time


def environment(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            entries = f.read().split(b"\0")
    except OSError:
        return None
    env = {}
    for entry in entries:
        key, sep, value = entry.partition(b"=")
        if sep:
            env[key.decode(errors="replace")] = value.decode(errors="replace")
    return env


def state_and_parent(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None, None
    fields = text[text.rfind(")") + 2:].split()
    return fields[0], int(fields[1])


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def ancestors():
    seen = set()
    pid = os.getpid()
    while pid > 0 and pid not in seen:
        seen.add(pid)
        _, parent = state_and_parent(pid)
        if parent is None:
            break
        pid = parent
    return seen


def leftovers(mark):
    own = ancestors()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in own:
            continue
        pid = int(name)
        env = environment(pid)
        if not env or env.get("LC_TEST_RUN") != mark:
            continue
        state, _ = state_and_parent(pid)
        if state in (None, "Z", "X"):
            continue
        found.append((pid, env.get("LC_TEST_STAGE", "?"), command_line(pid)))
    return sorted(found)


def end(processes):
    for sig in (signal.SIGCONT, signal.SIGTERM):
        for pid, _, _ in processes:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(state_and_parent(p)[0] not in (None, "Z", "X") for p, _, _ in processes):
        time.sleep(0.1)
    for pid, _, _ in processes:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def main(argv):
    kill = len(argv) > 1 and argv[1] == "--end"
    args = argv[2:] if kill else argv[1:]
    if len(args) != 1 or not args[0]:
        sys.exit(__doc__)
    mark = args[0]
    found = leftovers(mark)
    # A peer being stopped as its test ends gets a moment to go.
    deadline = time.monotonic() + 5
    while found and time.monotonic() < deadline:
        time.sleep(0.2)
        found = leftovers(mark)
    for pid, stage, cmd in found:
        print(f"{pid} (stage {stage}): {cmd}")
    if found and kill:
        end(found)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
