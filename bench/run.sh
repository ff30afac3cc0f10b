#!/bin/sh
# Builds the program and the peers, runs every benchmark and prints the figures as Markdown.
#   bench/run.sh [RUNS [KEYS]]       (defaults: 5 runs, 200 measured keys a case)
# BENCH_CPU=N pins the harness and every program it runs to CPU N (default 2); BENCH_CPU= (empty)
# leaves the scheduler free. The table is also kept in build-bench/bench/results.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=$top/build-bench
runs=${1:-5}
keys=${2:-200}
cpu=${BENCH_CPU-2}

missing=
command -v dialog >/dev/null 2>&1 || missing="$missing dialog"
command -v strace >/dev/null 2>&1 || missing="$missing strace"
command -v valgrind >/dev/null 2>&1 || missing="$missing valgrind"
[ -e /usr/include/readline/readline.h ] || missing="$missing libreadline-dev"
[ -e /usr/include/histedit.h ] || missing="$missing libedit-dev"
if [ -n "$missing" ]; then
  echo "bench: installing the peers:$missing" >&2
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >&2
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORBIQUIL_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target orbiquil >/dev/null
cmake -S "$here" -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j8 >/dev/null

# Earlier builds the batches are measured beside: the first round's program (the batch to
# /dev/null must be at least as fast as it) and the program before the host was put in rooms (the
# batch to a stand-in file must be at least 1.5 times as fast). Each is built from its commit.
baselines=
baseline_programs=
for commit in 9030141 5a968ee; do
  src=$build/baseline-$commit
  if [ ! -x "$src/build/orbiquil" ]; then
    rm -rf "$src" && mkdir -p "$src"
    git -C "$top" archive "$commit" | tar -x -C "$src"
    cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DORBIQUIL_TESTS=OFF >/dev/null
    cmake --build "$src/build" -j8 --target orbiquil >/dev/null
  fi
  baselines="$baselines --baseline $commit=$src/build/orbiquil"
  baseline_programs="$baseline_programs $commit=$src/build/orbiquil"
done

# A short directory name: the program takes file names by the old eight-and-three rules.
work=$(mktemp -d /tmp/obXXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
pin=
[ -n "$cpu" ] && pin="taskset -c $cpu"

{
  echo "# Figures"
  echo
  echo "$(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(uname -sr);"
  echo "$runs runs, $keys measured keys a case, pinned to CPU ${cpu:-none}; $(date -u '+%Y-%m-%d %H:%M UTC')."
  echo
  $pin "$build/bench/ptybench" suite --runs "$runs" --keys "$keys" $baselines \
    "$build/orbiquil" "$build/bench/echo_floor" "$build/bench/link_floor" \
    "$build/bench/readline_peer" "$build/bench/libedit_peer" "$(command -v dialog)" \
    "$top/examples/twenty.cfg" "$work"
  # System calls per typed key, counted by strace -c while the keys of one typing run are sent.
  echo
  echo "### System calls per typed key (typing at the end of a line, strace -c over $keys keys)"
  echo
  echo "| program | system calls per key |"
  echo "|---|---|"
  for peer in orbiquil libedit readline; do
    case $peer in
      orbiquil) command="$build/orbiquil $top/examples/twenty.cfg" ;;
      *) command="$build/bench/${peer}_peer" ;;
    esac
    counts=$(cd "$work" && ORBIQUIL_PRINTER=/dev/null $pin "$build/bench/ptybench" keys --profile "$peer" \
      --case end --keys "$keys" --strace "$work/strace.$peer" -- $command |
      sed -n 's/^system calls per key over [0-9]* keys: //p')
    echo "| $peer | $counts |"
    if [ "$peer" = orbiquil ]; then ours=$(echo "$counts" | sed -n 's/.*total \([0-9.]*\).*/\1/p'); fi
  done
  echo
  met=no
  if [ -n "${ours:-}" ] && awk "BEGIN { exit !($ours <= 3) }"; then met=yes; fi
  echo "Goal: at most three system calls per typed key (ppoll, read, write): ${ours:-?} ($met)."

  # Instructions per form of the batch to /dev/null, counted by callgrind: a run of 150 forms less
  # a run of 50, over 100, so that the start and the end are not counted.
  echo
  echo "### Instructions per form (batch to /dev/null, standard input a pipe, callgrind)"
  echo
  echo "| program | instructions per form |"
  echo "|---|---:|"
  for forms in 50 150; do
    awk -v forms=$forms 'BEGIN { for (f = 1; f <= forms; ++f) {
      for (a = 1; a <= 20; ++a) printf "Answer %d\r\n", a; printf (f < forms ? "n\r\n" : "e\r\n") } }' \
      >"$work/answers.$forms"
  done
  cp "$top/examples/twenty.cfg" "$work/"
  instructions() {
    cat "$work/answers.$2" | (cd "$work" && ORBIQUIL_PRINTER=/dev/null setsid valgrind --tool=callgrind \
      --callgrind-out-file=/dev/null "$1" twenty.cfg 2>&1 >/dev/null) | sed -n 's/.*Collected : //p'
  }
  ours=
  for entry in "orbiquil=$build/orbiquil" $baseline_programs; do
    label=${entry%%=*}
    program=${entry#*=}
    per_form=$(( ($(instructions "$program" 150) - $(instructions "$program" 50)) / 100 ))
    echo "| $label | $per_form |"
    case $label in
      orbiquil) ours=$per_form ;;
      9030141) first=$per_form ;;
    esac
  done
  echo
  met=no
  if [ "$ours" -le "$first" ]; then met=yes; fi
  echo "Goal: a form's instructions at most 9030141's: $ours against $first, $(awk "BEGIN { printf \"%.2f\", $ours / $first }")× ($met)."
  echo
  "$here/pdf.sh"
} | tee "$build/bench/results.md"
