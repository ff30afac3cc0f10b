#!/bin/sh
# The PDF printer's figures: a run at the keyboard (answers on a pipe) with a carbon copy after
# another, each timed from the menu's choice to the PDF written, beside a stand-in file; and
# --answers runs of 10, 100 and 1,000 forms into one PDF beside a stand-in file (time, CPU, peak
# memory). Prints Markdown.
#   bench/pdf.sh [COPIES]    (default 100 printouts at the keyboard)
# run.sh runs it too; BENCH_CPU as there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=$top/build-bench
copies=${1:-100}
cpu=${BENCH_CPU-2}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORBIQUIL_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target orbiquil >/dev/null
cmake -S "$here" -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j8 --target pdfbench >/dev/null

# A short directory name: the program takes file names by the old eight-and-three rules.
work=$(mktemp -d /tmp/obXXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$top/examples/ORBIQUIL.CFG" "$work/"
pin=
[ -n "$cpu" ] && pin="taskset -c $cpu"
cd "$work"

echo "### PDF printer: the file written after each printout at the keyboard (examples/ORBIQUIL.CFG, A4)"
echo
$pin "$build/bench/pdfbench" keyboard "$build/orbiquil" ORBIQUIL.CFG "$work" "$copies"
echo
echo "### PDF printer: --answers runs into one PDF, beside a stand-in file"
echo
$pin "$build/bench/pdfbench" batch "$build/orbiquil" ORBIQUIL.CFG "$work" 10 100 1000
