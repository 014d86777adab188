#!/usr/bin/env bash
# qords against the sqlite3 shell on the same SQLite library file, side by
# side in one run, so that the machine's load weighs on both alike:
#
#   read:   qords read --output csv (formatted texts, the default, and
#           --values stored) of a 1,000,000 x 10 table against
#           sqlite3 -csv 'SELECT * FROM "MEMBER"' (the table's view): the
#           median wall time of each over RUNS runs, taken in turns, and the
#           ratios qords / sqlite3;
#   memory: qords read's peak resident memory for 100,000, 1,000,000 and
#           2,000,000 rows. qords itself holds two blocks at most; beside it,
#           SQLite's page cache of the library (32 MiB) fills up to the size
#           of what was read, so the figure grows until the cache is full
#           (about 350,000 rows of this table) and stays flat after that;
#   import: qords import of the same rows as CSV (what qords export writes;
#           a new table, column types from the values) against the sqlite3
#           shell's .import into a new database (when the build's qords has
#           the import command).
#
# Usage: bench/qords_vs_sqlite3.sh [BUILD_DIR]   (default build/x86_64)
# It builds nothing: BUILD_DIR must hold qords (target qords) and the table
# maker (target qords_bench_table, in a build configured with
# -DQOR_BENCHMARKS=ON, as build/x86_64 is). Needs sqlite3 and GNU time
# (/usr/bin/time, Debian package "time"). ROWS=N and RUNS=N in the
# environment change the table's size (1000000) and the runs (5).
set -euo pipefail

build=${1:-build/x86_64}
rows=${ROWS:-1000000}
runs=${RUNS:-5}
small=$((rows / 10))
large=$((rows * 2))
qords=$build/qords/qords
maker=$build/bench/qords_bench_table

for program in "$qords" "$maker"; do
  if [ ! -x "$program" ]; then
    echo "qords_vs_sqlite3: $program is not built (targets qords and qords_bench_table)" >&2
    exit 1
  fi
done
for tool in sqlite3 /usr/bin/time; do
  if ! command -v "$tool" > /dev/null; then
    echo "qords_vs_sqlite3: $tool is not installed" >&2
    exit 1
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/qords-bench.XXXXXX")
trap 'rm -rf "$root"' EXIT
library=$root/bench.sqlite

echo "Making BENCH.MEMBER ($rows rows), BENCH.SMALL ($small) and BENCH.LARGE ($large) in $root"
"$maker" "$root" BENCH.MEMBER "$rows"
"$maker" "$root" BENCH.SMALL "$small"
"$maker" "$root" BENCH.LARGE "$large"
# Both read every row once before anything is timed, so that neither finds
# the file colder than the other.
sqlite3 -csv "$library" 'SELECT * FROM "MEMBER"' > /dev/null
"$qords" --root "$root" read BENCH.MEMBER -o csv > /dev/null

# Runs a command with its output thrown away; prints "SECONDS KILOBYTES"
# (wall time, peak resident memory).
measure() {
  local report
  report=$(mktemp "$root/time.XXXXXX")
  /usr/bin/time -o "$report" -f "%e %M" "$@" > /dev/null
  cat "$report"
  rm -f "$report"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

sqlite_times=()
formatted_times=()
stored_times=()
for ((run = 1; run <= runs; run++)); do
  sqlite_times+=("$(measure sqlite3 -csv "$library" 'SELECT * FROM "MEMBER"' | cut -d' ' -f1)")
  formatted_times+=("$(measure "$qords" --root "$root" read BENCH.MEMBER -o csv | cut -d' ' -f1)")
  stored_times+=("$(measure "$qords" --root "$root" read BENCH.MEMBER -o csv --values stored |
                    cut -d' ' -f1)")
done
sqlite_median=$(printf '%s\n' "${sqlite_times[@]}" | median)
formatted_median=$(printf '%s\n' "${formatted_times[@]}" | median)
stored_median=$(printf '%s\n' "${stored_times[@]}" | median)

# The same rows on both sides (qords writes a header line more).
sqlite_lines=$(sqlite3 -csv "$library" 'SELECT * FROM "MEMBER"' | wc -l)
qords_lines=$("$qords" --root "$root" read BENCH.MEMBER -o csv --values stored | wc -l)

echo
echo "Reading $rows rows x 10 columns as CSV (median wall time of $runs runs, in turns)"
printf '  %-44s %8s s\n' "sqlite3 -csv 'SELECT * FROM \"MEMBER\"'" "$sqlite_median"
printf '  %-44s %8s s   ratio %s\n' "qords read -o csv (formatted)" "$formatted_median" \
  "$(awk -v a="$formatted_median" -v b="$sqlite_median" 'BEGIN { printf "%.2f", a / b }')"
printf '  %-44s %8s s   ratio %s\n' "qords read -o csv --values stored" "$stored_median" \
  "$(awk -v a="$stored_median" -v b="$sqlite_median" 'BEGIN { printf "%.2f", a / b }')"
printf '  rows written: sqlite3 %s, qords %s (with its header)\n' "$sqlite_lines" "$qords_lines"

echo
echo "Peak resident memory of qords read -o csv (SQLite's page cache, up to 32 MiB, included)"
for table in SMALL:$small MEMBER:$rows LARGE:$large; do
  memory=$(measure "$qords" --root "$root" read "BENCH.${table%%:*}" -o csv | cut -d' ' -f2)
  printf '  %9s rows: %8s KB\n' "${table#*:}" "$memory"
done

echo
echo "Importing the $rows rows from CSV"
# --- import: qords import against the sqlite3 shell's .import ---------------
if "$qords" import --help 2>&1 | grep -q "not built yet"; then
  echo "  (qords import is not built yet: no comparison)"
else
  csv=$root/member.csv
  "$qords" --root "$root" export BENCH.MEMBER "$csv"
  import_sqlite=()
  import_qords=()
  for ((run = 1; run <= runs; run++)); do
    rm -f "$root/imported.db"
    import_sqlite+=("$(measure sqlite3 "$root/imported.db" ".import --csv $csv member" |
                       cut -d' ' -f1)")
    import_qords+=("$(measure "$qords" --root "$root" import "$csv" BENCH.COPY --replace |
                      cut -d' ' -f1)")
  done
  sqlite_import=$(printf '%s\n' "${import_sqlite[@]}" | median)
  qords_import=$(printf '%s\n' "${import_qords[@]}" | median)
  printf '  %-44s %8s s\n' "sqlite3 .import --csv" "$sqlite_import"
  printf '  %-44s %8s s   ratio %s\n' "qords import" "$qords_import" \
    "$(awk -v a="$qords_import" -v b="$sqlite_import" 'BEGIN { printf "%.2f", a / b }')"
fi
# ---------------------------------------------------------------------------
