#!/usr/bin/env bash
# Whole-process times of the ranked search beside the listing search of the
# same word, on the generated 100,000-bookmark dataset: the first page (25)
# of each text, and the next page by its cursor.
#   bench/search_whole_process.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${SORVANE_BENCH_TOOLS:-$root/../shared/bench}"
work="${BENCH_WORK:-$HOME/.cache/sorvane-bench}"
runs="${1:-15}"
build="$root/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target sorvane >/dev/null
sorvane="$build/src/app/sorvane"
mkdir -p "$work"
data="$work/books-100000.db"
[[ -f "$data" ]] || python3 "$tools/gen_dataset.py" 100000 "$data"
db="$work/search-run-$$.db"
trap 'rm -f "$db" "$db-wal" "$db-shm"' EXIT
cp "$data" "$db"
# The first open brings the copy's schema up to date: its time is the upgrade
# an existing collection of this size waits for once.
python3 - "$sorvane" "$db" <<'PY'
import resource, subprocess, sys, time
start, before = time.perf_counter(), resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run([sys.argv[1], "--db", sys.argv[2], "search", "zzzz"], check=True, stdout=subprocess.DEVNULL)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
print(f"== upgrade on first open: wall {(time.perf_counter() - start) * 1000:.0f} ms, cpu {cpu * 1000:.0f} ms")
PY
for text in kestrel "kestrel notes" "#birding kestrel" python github.com ke py zq; do
  word="${text##* }"
  next="$("$sorvane" --db "$db" --formatter json search "$text" |
    python3 -c 'import json,sys; print(json.loads(json.load(sys.stdin)["payload"])["next"] or "")')"
  echo "== $text"
  args=(search="$sorvane --db $db search '$text'")
  [[ -n "$next" ]] && args+=(next="$sorvane --db $db search '$text' --after $next")
  args+=(query="$sorvane --db $db query $word")
  python3 "$tools/pairtime.py" -n "$runs" "${args[@]}"
done
