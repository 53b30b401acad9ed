#!/usr/bin/env python3
"""Whole-process timing of the terminal interface on a pseudo-terminal.

    bench/tui_whole_process.py                      7 runs on 100,000 bookmarks
    BENCH_RUNS=3 bench/tui_whole_process.py         a quick look
    SORVANE=path/to/sorvane bench/tui_whole_process.py

Runs `sorvane --db FILE tui` on a 120x40 pseudo-terminal (TERM=xterm-256color)
over a generated dataset and times, per run, from the key press (or from the
start) to the first frame that shows the awaited state:

  start-up     start to the first full screen: listing rows and the footer's
               "No filters applied"
  down         "down" to the frame with the cursor on the second row (no
               database work)
  end          "end" to the frame with the last row selected and its position
  left         "left" from the first top-level folder's listing to the top
               level with that folder selected
  10 held ctrl+down
               ten "ctrl+down" 33 ms apart (a held key) on the first row,
               from the last press to the frame with the item ten places down
  ctrl+down    "ctrl+down" on the first top-level row to the frame with the
               two rows swapped and the cursor on the moved one
  search       "s", then "kestrel" in one write, to the frame with the
               filtered top-level listing
  delete       "D" on a folder holding several hundred bookmarks to the frame
               with its parent's new listing

and, beside them, the whole-process time of the listings that the interface
reloads: `sorvane --db FILE list all --folder ID` (the deleted folder's
parent) and `list all --no-folder` (the top level), and of `remove folder ID`
on folders of the same size as the deleted ones.

Screen states are read from the bytes the program writes: each frame is a
synchronized-output block whose lines are placed with cursor moves, so a map
of line number to text is all the screen this needs. Python's standard
library only. Without SORVANE, build/release is configured and built. The
dataset comes from the shared generator (../shared/bench, or
SORVANE_BENCH_TOOLS) and lives under $BENCH_WORK (default
~/.cache/sorvane-bench)/data; every invocation works on a fresh copy.
"""
import collections
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.environ.get("SORVANE_BENCH_TOOLS") or os.path.join(ROOT, "..", "shared", "bench")
WORK = os.path.abspath(os.environ.get("BENCH_WORK", os.path.join(os.path.expanduser("~"), ".cache", "sorvane-bench")))
DATA = os.path.join(WORK, "data")
SIZE = int(os.environ.get("BENCH_SIZE", "100000"))
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
WIDTH, HEIGHT = 120, 40
ROWS = HEIGHT - 12  # listing rows that fit under the header and above the footer
WORD = "kestrel"
DEADLINE = float(os.environ.get("BENCH_DEADLINE", "60"))

CSI = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")
FRAME_END = b"\x1b[?2026l"


def fail(message):
    sys.exit(f"tui_whole_process: {message}")


def executable():
    path = os.environ.get("SORVANE")
    if path:
        return os.path.abspath(path)
    build = os.path.join(ROOT, "build", "release")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DSORVANE_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "sorvane"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "src", "app", "sorvane")


def dataset():
    """A fresh copy of the generated dataset, for this invocation to change."""
    source = os.path.join(DATA, f"tui-{SIZE}.db")
    if not os.path.exists(source):
        generator = os.path.join(TOOLS, "gen_dataset.py")
        if not os.path.exists(generator):
            fail(f"the dataset generator is not at {generator} (set SORVANE_BENCH_TOOLS)")
        os.makedirs(DATA, exist_ok=True)
        subprocess.run([sys.executable, generator, str(SIZE), source], check=True)
    copy = os.path.join(DATA, f"tui-{SIZE}-run.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(copy + suffix):
            os.remove(copy + suffix)
    shutil.copyfile(source, copy)
    return copy


# ----------------------------------------------------------------- screen ---
def plain(line):
    return CSI.sub(b"", line).decode("utf-8", "replace").rstrip(" ")


def bold_underlined(line):
    """Whether some text of the line is drawn bold and underlined."""
    bold = underline = False
    pos = 0
    for m in CSI.finditer(line):
        if bold and underline and line[pos:m.start()].strip(b" "):
            return True
        pos = m.end()
        if m.group(2) != b"m":
            continue
        params = m.group(1).split(b";")
        i = 0
        while i < len(params):
            p = params[i]
            if p in (b"", b"0"):
                bold = underline = False
            elif p == b"1":
                bold = True
            elif p == b"22":
                bold = False
            elif p == b"4":
                underline = True
            elif p == b"24":
                underline = False
            elif p in (b"38", b"48", b"58") and i + 1 < len(params):
                i += 2 if params[i + 1] == b"5" else 4
            i += 1
    return bold and underline and bool(line[pos:].strip(b" "))


class Screen:
    """Line number -> bytes of that line, as the frames wrote them."""

    def __init__(self):
        self.lines = collections.defaultdict(bytes)

    def apply(self, frame):
        row, pos = 0, 0
        for m in CSI.finditer(frame):
            self.lines[row] += frame[pos:m.start()]
            pos = m.end()
            params, final = m.group(1), m.group(2)
            if final == b"H":
                row = int(params.split(b";")[0] or b"1") - 1
                self.lines[row] = b""
            elif final == b"J" and params == b"2":
                self.lines.clear()
            elif final == b"K" and params == b"2":
                self.lines[row] = b""
            elif final == b"m":
                self.lines[row] += m.group(0)
        self.lines[row] += frame[pos:]

    def text(self, row):
        return plain(self.lines.get(row, b""))

    def rows(self):
        """(name, selected) of every listing row, top to bottom."""
        result = []
        for row in sorted(self.lines):
            text = self.text(row)
            if "│" in text and ("📁" in text or "📖" in text):
                result.append((text.split("│")[1].strip(), bold_underlined(self.lines[row])))
        return result

    def names(self):
        return [name for name, _ in self.rows()]

    def selected(self):
        flags = [chosen for _, chosen in self.rows()]
        return flags.index(True) if True in flags else None

    def dump(self):
        return "\n".join(self.text(row) for row in range(HEIGHT))


def shown(cells, names):
    """Whether the visible cells are the first rows of `names` (cells may be
    cut short with an ellipsis)."""
    want = names[:ROWS]
    return len(cells) == len(want) and all(n.startswith(c.rstrip("…")) for c, n in zip(cells, want))


class Terminal:
    """The program on a pseudo-terminal; frames are applied as they arrive."""

    def __init__(self, argv, env):
        self.screen = Screen()
        self.pending = b""
        self.output = b""
        self.start = self.when = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", HEIGHT, WIDTH, 0, 0))
            os.execve(argv[0], argv, env)

    def send(self, data):
        os.write(self.fd, data)
        return time.perf_counter()

    def wait(self, done, what):
        """Reads frames until `done(screen)` holds; returns when the frame that
        made it hold was read."""
        end = time.perf_counter() + DEADLINE
        while True:
            if done(self.screen):
                return self.when
            left = end - time.perf_counter()
            if left <= 0:
                self.stop()
                fail(f"timed out waiting for {what}; screen:\n{self.screen.dump()}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                self.stop()
                fail(f"the program ended while waiting for {what}; it wrote:\n"
                     f"{self.output[-2000:].decode('utf-8', 'replace')}")
            self.when = time.perf_counter()
            self.output = (self.output + chunk)[-65536:]
            self.pending += chunk
            while FRAME_END in self.pending:
                frame, self.pending = self.pending.split(FRAME_END, 1)
                self.screen.apply(frame)

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)

    def quit(self):
        self.send(b"q")
        deadline = time.perf_counter() + DEADLINE
        while time.perf_counter() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            try:
                if select.select([self.fd], [], [], 0.05)[0]:
                    os.read(self.fd, 1 << 16)
            except OSError:
                pass
        self.stop()
        fail("the program did not end on \"q\"")


# --------------------------------------------------------------- database ---
class Data:
    """What the listings should show, read from the database file."""

    def __init__(self, path):
        self.db = sqlite3.connect(path)

    def children(self, parent):
        where = '"parent_id" IS NULL' if parent is None else '"parent_id" = ?'
        sql = f'SELECT "id", "name", "is_folder" FROM "bookmarks" WHERE {where} ORDER BY "order"'
        return self.db.execute(sql, () if parent is None else (parent,)).fetchall()

    def matching(self, word):
        like = f"%{word}%"
        return [r[0] for r in self.db.execute(
            'SELECT "name" FROM "bookmarks" WHERE "parent_id" IS NULL AND ("name" LIKE ? OR "url" LIKE ? OR '
            '"description" LIKE ?) ORDER BY "order"', (like, like, like))]

    def deletion_target(self, low=250, high=800):
        """A folder of `low` to `high` bookmarks (subfolders included) that
        takes the fewest "down" presses to reach, never scrolling a listing:
        (folder, path of (parent, index) from the top level, bookmark count)."""
        rows = self.db.execute('SELECT "id", "parent_id", "is_folder" FROM "bookmarks" ORDER BY "order"').fetchall()
        kids = collections.defaultdict(list)
        for row in rows:
            kids[row[1]].append(row)
        count = {}

        def bookmarks(folder):
            if folder not in count:
                count[folder] = sum(bookmarks(k[0]) if k[2] else 1 for k in kids[folder])
            return count[folder]

        best = None
        stack = [(None, [])]
        while stack:
            parent, path = stack.pop()
            for index, (folder, _, is_folder) in enumerate(kids[parent][:ROWS]):
                if not is_folder:
                    continue
                here = path + [(parent, index)]
                cost = sum(i for _, i in here)
                if low <= bookmarks(folder) <= high and (best is None or cost < best[0]):
                    best = (cost, folder, here, bookmarks(folder))
                if best is None or cost < best[0]:
                    stack.append((folder, here))
        if best is None:
            fail(f"no folder of {low} to {high} bookmarks in the dataset")
        return best[1:]


# -------------------------------------------------------------- one run -----
def one_run(sorvane, db, data, env):
    times = {}
    top = [name for _, name, _ in data.children(None)]
    term = Terminal([sorvane, "--db", db, "tui"], env)

    def full(screen):
        return screen.names() and any("No filters applied" in screen.text(r) for r in screen.lines)

    times["start-up"] = term.wait(full, "the first full screen") - term.start
    if not shown(term.screen.names(), top):
        term.stop()
        fail("the first listing is not the database's top level: does `tui` honour --db?\n" + term.screen.dump())

    sent = term.send(b"\x1b[B")
    times["down"] = term.wait(lambda s: s.selected() == 1, "the cursor on the second row") - sent
    term.send(b"\x1b[A")
    term.wait(lambda s: s.selected() == 0, "the cursor back on the first row")

    swapped = [top[1], top[0]] + top[2:]
    sent = term.send(b"\x1b[1;5B")
    times["ctrl+down"] = term.wait(lambda s: shown(s.names(), swapped) and s.selected() == 1,
                                   "the first two rows swapped") - sent
    term.send(b"\x1b[1;5A")
    term.wait(lambda s: shown(s.names(), top) and s.selected() == 0, "the first two rows back")

    # "end" to the frame that shows the last row selected and the position.
    last = f"{len(top)}/{len(top)}"
    def at_end(screen):
        names, chosen = screen.names(), screen.selected()
        return (chosen is not None and top[-1].startswith(names[chosen].rstrip("…")) and
                any(screen.text(r).strip().startswith(last) for r in screen.lines))

    sent = term.send(b"\x1b[F")
    times["end"] = term.wait(at_end, "the last row selected") - sent
    term.send(b"\x1b[H")
    term.wait(lambda s: shown(s.names(), top) and s.selected() == 0, "the first row again")

    # "left" from a folder's listing back to the top level, onto that folder.
    first_folder = next(i for i, (_, _, is_folder) in enumerate(data.children(None)[:ROWS]) if is_folder)
    inner = [name for _, name, _ in data.children(data.children(None)[first_folder][0])]
    term.send(b"\x1b[B" * first_folder)
    term.wait(lambda s: s.selected() == first_folder, "the cursor on the first folder")
    term.send(b"\x1b[C")
    term.wait(lambda s: shown(s.names(), inner) and s.selected() == 0, "the first folder's listing")
    sent = term.send(b"\x1b[D")
    times["left"] = term.wait(lambda s: shown(s.names(), top) and s.selected() == first_folder,
                              "the top level with the folder selected") - sent
    term.send(b"\x1b[H")
    term.wait(lambda s: shown(s.names(), top) and s.selected() == 0, "the first row again")

    # ctrl+down held: ten presses 33 ms apart, as a key repeat sends them;
    # timed from the last press to the frame with the item ten places down.
    held = top[1:11] + [top[0]] + top[11:]
    for _ in range(10):
        sent = term.send(b"\x1b[1;5B")
        time.sleep(0.033)
    times["10 held ctrl+down"] = term.wait(lambda s: shown(s.names(), held) and s.selected() == 10,
                                           "the first item ten places down") - sent
    for _ in range(10):
        term.send(b"\x1b[1;5A")
        time.sleep(0.033)
    term.wait(lambda s: shown(s.names(), top) and s.selected() == 0, "the first item back on top")

    term.send(b"s")
    term.wait(lambda s: "Query:" in s.text(HEIGHT - 2), "the search prompt")
    found = data.matching(WORD)
    sent = term.send(WORD.encode())
    times["search"] = term.wait(lambda s: f"Query: {WORD}" in s.text(HEIGHT - 2) and shown(s.names(), found),
                                "the filtered listing") - sent
    term.send(b"\x1b")
    term.wait(lambda s: shown(s.names(), top) and s.selected() == 0, "the whole top level again")

    folder, path, size = data.deletion_target()
    for parent, index in path:
        names = [name for _, name, _ in data.children(parent)]
        term.send(b"\x1b[B" * index)
        term.wait(lambda s: s.selected() == index and shown(s.names(), names), "the cursor on the way to the folder")
        if (parent, index) != path[-1]:
            inner = [name for _, name, _ in data.children(data.children(parent)[index][0])]
            term.send(b"\x1b[C")
            term.wait(lambda s: shown(s.names(), inner) and s.selected() == 0, "the next folder's listing")
    parent = path[-1][0]
    after = [name for id_, name, _ in data.children(parent) if id_ != folder]
    sent = term.send(b"D")
    times["delete"] = term.wait(lambda s: shown(s.names(), after), "the listing without the deleted folder") - sent

    status = term.quit()
    if status != 0:
        fail(f"the program ended with status {status}")
    return times, parent, size


def whole_process(argv, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            fail(f"{' '.join(argv)} failed: {done.stderr.decode()}")
    return times


def row(label, seconds):
    ms = [t * 1e3 for t in seconds]
    return f"| {label} | {statistics.median(ms):.1f} | {min(ms):.1f} | {max(ms):.1f} |"


def main():
    sorvane = executable()
    probe = subprocess.run([sorvane, "tui", "--help"], capture_output=True, text=True)
    if probe.returncode != 0:
        fail(f"{sorvane} has no tui command: {probe.stdout}{probe.stderr}")
    db = dataset()
    data = Data(db)
    home = tempfile.mkdtemp(prefix="sorvane-tui-bench-")
    # A home of its own: a run that ignored --db would find an empty database
    # there, never the user's.
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    results = collections.defaultdict(list)
    parents, sizes = [], []
    try:
        for _ in range(RUNS):
            times, parent, size = one_run(sorvane, db, data, env)
            for key, value in times.items():
                results[key].append(value)
            parents.append(parent)
            sizes.append(size)
        listing = ["list all --folder ID", [sorvane, "--db", db, "list", "all", "--folder", parents[0]]] \
            if parents[0] else ["list all --no-folder", [sorvane, "--db", db, "list", "all", "--no-folder"]]
        listed = whole_process(listing[1], RUNS)
        top = whole_process([sorvane, "--db", db, "list", "all", "--no-folder"], RUNS)
        removed, removed_sizes = [], []
        for _ in range(RUNS):
            folder, _, size = data.deletion_target()
            removed += whole_process([sorvane, "--db", db, "remove", "folder", folder], 1)
            removed_sizes.append(size)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    parent_rows = len(data.children(parents[0]))
    print(f"sorvane tui, {SIZE} bookmarks, {WIDTH}x{HEIGHT}, {RUNS} runs ({sorvane})")
    print(f"top level: {len(data.children(None))} rows; deleted folders: {min(sizes)} to {max(sizes)} bookmarks; "
          f"search '{WORD}': {len(data.matching(WORD))} top-level rows")
    print()
    print("| measure | median ms | min ms | max ms |")
    print("|---|---|---|---|")
    for key in ("start-up", "down", "end", "left", "ctrl+down", "10 held ctrl+down", "search", "delete"):
        print(row(key, results[key]))
    print(row(f"whole process: {listing[0]} ({parent_rows} rows)", listed))
    print(row(f"whole process: list all --no-folder ({len(data.children(None))} rows)", top))
    print(row(f"whole process: remove folder ID ({min(removed_sizes)} to {max(removed_sizes)} bookmarks)", removed))


if __name__ == "__main__":
    main()
