#!/usr/bin/env python3
"""How long a writer waits for its turn, against how long the others wrote.

    bench/writers_wait.py                          16 writers x 200 adds, 2 reader loops
    BENCH_WRITERS=4 BENCH_ADDS=20 bench/writers_wait.py     a quick look
    SORVANE=path/to/sorvane bench/writers_wait.py

Runs BENCH_WRITERS writer loops of `sorvane --db FILE add book URL` (BENCH_ADDS
each) and two reader loops (`list all --first 5`, `query w3`) on one new file,
the way the storage process test does, with every program under `strace -f`
timing the system calls of its turns: the open of `FILE-lock`, the flock
calls on it and the close that gives the turn back, and the sleeps (SQLite's
busy handler sleeps between its tries, and so does the switch of a new file
to WAL). From those, per turn: when the program asked for it, when it got it
and when it gave it back. Readers take a turn only to set up a new file.

For each wait (asked to got) it sums the time the other writers held the turn
within it, and, apart from that, the time those holders slept waiting for a
lock inside SQLite (a lock held by a program outside the queue, such as a
reader that switches a new file to WAL or folds the WAL in as the last one to
close). The goal: the longest single wait within 2x the time the others'
writes took in it. Prints the longest waits with their ratios, the refused
programs (any non-zero exit), whether every add is in the file once, the CPU
time of all programs and the load average before and after, and the longest
time a program slept outside any turn of its own: a wait that polls instead
of queueing.

strace must be installed; it adds a little to every traced program's time,
to its turn and its wait alike. Python's standard library only. Without
SORVANE, build/release/src/app/sorvane is used.
"""
import os
import re
import resource
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SORVANE = os.environ.get("SORVANE", os.path.join(ROOT, "build/release/src/app/sorvane"))
WRITERS = int(os.environ.get("BENCH_WRITERS", "16"))
ADDS = int(os.environ.get("BENCH_ADDS", "200"))
TRACED = "openat,flock,close,clock_nanosleep,nanosleep"

# A traced line: "<tid> <seconds.micro> <call>(<args>) = <result> <duration>",
# or the halves of a call that another thread interrupted.
LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")
OPEN_LOCK = re.compile(r'^openat\(AT_FDCWD, "([^"]*-lock)", .*\) = (\d+)')
FLOCK = re.compile(r"^flock\((\d+), (LOCK_EX(?:\|LOCK_NB)?)(?:\)\s*= (-?\d+)|\s*<unfinished \.\.\.>)")
FLOCK_RESUMED = re.compile(r"^<\.\.\. flock resumed>\)\s*= (-?\d+)")
CLOSE = re.compile(r"^close\((\d+)(?:\)\s*=|\s*<unfinished)")
SLEEP = re.compile(r"^(?:clock_)?nanosleep\(.*<(\d+\.\d+)>$")
DURATION = re.compile(r"<(\d+\.\d+)>$")


class Turn:
    def __init__(self, asked):
        self.asked = asked
        self.got = None
        self.released = None
        self.slept = 0.0  # inside the turn


def turns_of(log):
    """The turns one traced program asked for, in order."""
    turns = []
    fds = {}  # lock file descriptor -> its open turn
    sleeps = []
    with open(log, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            at, call = float(m.group(2)), m.group(3)
            if o := OPEN_LOCK.match(call):
                turn = Turn(at)
                fds[o.group(2)] = turn
                turns.append(turn)
            elif (fl := FLOCK.match(call)) and fl.group(1) in fds:
                turn = fds[fl.group(1)]
                if fl.group(3) == "0":
                    d = DURATION.search(call)
                    turn.got = at + (float(d.group(1)) if d else 0.0)
            elif (fr := FLOCK_RESUMED.match(call)) and fr.group(1) == "0":
                # The blocking flock of the helper thread: the only one that
                # is ever interrupted by another thread's calls.
                for turn in reversed(turns):
                    if turn.got is None:
                        turn.got = at
                        break
            elif (c := CLOSE.match(call)) and c.group(1) in fds:
                turn = fds.pop(c.group(1))
                if turn.got is not None:
                    turn.released = at
            elif s := SLEEP.match(call):
                sleeps.append((at, float(s.group(1))))
    held = [t for t in turns if t.got is not None and t.released is not None]
    for turn in held:
        turn.slept = sum(d for start, d in sleeps if turn.got <= start < turn.released)
    own = [(t.asked, t.released) for t in turns if t.released is not None]
    outside = sum(d for start, d in sleeps if not any(a <= start < r for a, r in own))
    return held, outside


def overlap(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def main():
    if not os.access(SORVANE, os.X_OK):
        sys.exit(f"no executable at {SORVANE}: build it (Release) or set SORVANE")
    load_before = os.getloadavg()
    work = tempfile.mkdtemp(prefix="sorvane-wait-")
    db = os.path.join(work, "shared.db")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work)
    failures = []
    lock = threading.Lock()
    writing = [WRITERS]

    def run(args, log=None):
        cmd = [SORVANE, "--db", db] + args
        if log:
            cmd = ["strace", "-f", "-qq", "--seccomp-bpf", "-ttt", "-T", "-e", "trace=" + TRACED, "-o", log] + cmd
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        if p.returncode != 0:
            with lock:
                failures.append((args, p.returncode, (p.stdout + p.stderr).decode(errors="replace")[-300:]))

    def writer(w):
        for i in range(ADDS):
            run(["add", "book", f"https://w{w}.example/{i}"], os.path.join(work, f"w{w}-{i}.trace"))
        with lock:
            writing[0] -= 1

    def reader(r, args):
        n = 0
        while writing[0] > 0:
            run(args, os.path.join(work, f"r{r}-{n}.trace"))
            n += 1

    start = time.monotonic()
    threads = [threading.Thread(target=writer, args=(w,)) for w in range(WRITERS)]
    threads += [threading.Thread(target=reader, args=(r, a))
                for r, a in enumerate((["list", "all", "--first", "5"], ["query", "w3"]))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    load_after = os.getloadavg()

    by_program = {}
    outside = []
    for name in os.listdir(work):
        if name.endswith(".trace"):
            by_program[name], slept = turns_of(os.path.join(work, name))
            outside.append((slept, name))
    outside.sort(reverse=True)
    all_turns = [(name, t) for name, ts in by_program.items() for t in ts]
    # Waits: turns not granted at once (1 ms covers the non-blocking try).
    # Asked is when the lock file is opened, so a program that is not run
    # for a while there, on a busy machine, waits with no one holding the turn.
    waits = []
    for name, t in all_turns:
        waited = t.got - t.asked
        if waited < 0.001:
            continue
        others = [u for n, u in all_turns if n != name]
        held = sum(overlap(t.asked, t.got, u.got, u.released) for u in others)
        slept = sum(u.slept * overlap(t.asked, t.got, u.got, u.released) / max(u.released - u.got, 1e-9) for u in others)
        idle = waited - held
        waits.append((waited, held, slept, idle, name))
    waits.sort(reverse=True)

    con = sqlite3.connect(db)
    urls = [r[0] for r in con.execute("SELECT url FROM bookmarks")]
    con.close()
    want = {f"https://w{w}.example/{i}" for w in range(WRITERS) for i in range(ADDS)}

    print(f"{WRITERS} writers x {ADDS} adds, 2 reader loops, {SORVANE}")
    print(f"wall {wall:.1f} s; CPU of all programs {usage.ru_utime:.1f} s user + {usage.ru_stime:.1f} s system; "
          f"load average before {load_before[0]:.2f}, after {load_after[0]:.2f} ({os.cpu_count()} CPUs)")
    print(f"refused or failed programs: {len(failures)}")
    for args, code, text in failures[:5]:
        print(f"  {' '.join(args)}: status {code}: {text.strip()}")
    print(f"rows {len(urls)}, distinct {len(set(urls))}, all adds there: {set(urls) == want and len(urls) == len(want)}")
    holds = sorted(u.released - u.got for _, u in all_turns)
    if holds:
        print(f"turns {len(holds)}; held median {holds[len(holds) // 2] * 1000:.1f} ms, longest {holds[-1] * 1000:.1f} ms")
    print("longest waits: waited / others held the turn in it (of which asleep in SQLite) / turn free while waited")
    def ratio(waited, spent):
        return waited / spent if spent > 0 else float("inf")

    for waited, held, slept, idle, name in waits[:10]:
        print(f"  {waited * 1000:8.1f} ms / {held * 1000:8.1f} ms ({slept * 1000:6.1f} ms) / {idle * 1000:7.1f} ms"
              f"  ratio {ratio(waited, held):.2f}, to writing only {ratio(waited, held - slept):.2f}  {name}")
    if waits:
        waited, held, slept, _, _ = waits[0]
        print(f"the longest wait: {ratio(waited, held):.2f}x the others' turns, "
              f"{ratio(waited, held - slept):.2f}x their writing (goal <= 2)")
    # A turn that stays free while a writer waits is the queue's own cost:
    # handing over, and waking the next one on a busy machine.
    idle = sorted(waits, key=lambda w: w[3], reverse=True)
    if idle:
        print("turn free while a writer waited, longest: " +
              ", ".join(f"{w[3] * 1000:.1f} ms of {w[0] * 1000:.1f} ms" for w in idle[:3]) +
              f"; median {idle[len(idle) // 2][3] * 1000:.1f} ms over {len(idle)} waits")
    if outside:
        print("slept outside a turn of its own, longest: " +
              ", ".join(f"{slept * 1000:.1f} ms {name}" for slept, name in outside[:5]) +
              f"; programs that slept so: {sum(1 for slept, _ in outside if slept > 0)} of {len(outside)}")
    if os.environ.get("BENCH_KEEP") is None:
        subprocess.run(["rm", "-rf", work])
    else:
        print(f"kept {work}")


if __name__ == "__main__":
    main()
