#!/usr/bin/env bash
# The configuration as packagers and users meet it, each case in a build folder of its own:
# - a compiler too old for the program's C++20 (Debian 12's default clang, 14) is refused at once,
#   in one line naming the compilers that build it;
# - the fortified calls' level: 2 when the flags given choose none, else the flags' own (level 3,
#   as newer distributions set it, or none at all), defined once, so that the strict build of a
#   library stays free of warnings.
#   tests/cmake/configure-checks.sh SOURCE_DIR CXX_COMPILER OLD_COMPILER
set -euo pipefail
source_dir=$1 compiler=$2 old_compiler=$3
work=$(mktemp -d /tmp/orbiquil-configure-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
command -v "$old_compiler" >/dev/null || { echo "FAIL: no $old_compiler (tools/install-deps --test installs it)" >&2; exit 1; }

# An old compiler: configuration fails with one line that says what is needed.
status=0
cmake -S "$source_dir" -B "$work/old" -DCMAKE_CXX_COMPILER="$old_compiler" -DORBIQUIL_TESTS=OFF \
  >"$work/old.log" 2>&1 || status=$?
lines=$(grep -c 'GCC 12 or later, or clang 16 or later' "$work/old.log" || true)
if [[ $status -eq 0 || $lines -ne 1 ]] || ! grep -q "needs GCC 12 or later, or clang 16 or later, not Clang 14" "$work/old.log"; then
  cat "$work/old.log" >&2
  fail "$old_compiler: configuration status $status, $lines lines naming the compilers needed"
fi
[[ ! -e $work/old/Makefile ]] || fail "$old_compiler: a build was configured all the same"

# CXXFLAGS given, and the level of _FORTIFY_SOURCE that every compile command must then carry
# ("none": no definition at all).
cases=(
  "-O2|2"
  "-O2 -D_FORTIFY_SOURCE=3|3"
  "-O2 -U_FORTIFY_SOURCE|none"
)
fortified() {
  local flags=${1%|*} level=${1#*|} dir=$work/fortify-$2
  CXXFLAGS=$flags cmake -S "$source_dir" -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release \
    -DORBIQUIL_STRICT=ON -DORBIQUIL_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$dir.log" 2>&1 \
    && cmake --build "$dir" --target orbiquil_runtime -j 4 >>"$dir.log" 2>&1 \
    || { cat "$dir.log" >&2; echo "CXXFLAGS=\"$flags\": the strict build failed"; return; }
  ! grep -i 'warning' "$dir.log" >&2 || echo "CXXFLAGS=\"$flags\": warnings in the strict build"
  local commands defined files
  commands=$(grep '"command"' "$dir/compile_commands.json")
  defined=$(grep -o -- '-D_FORTIFY_SOURCE=[0-9]*' <<<"$commands" | sort | uniq -c | sed 's/^ *//' | tr '\n' ' ' || true)
  files=$(grep -c . <<<"$commands")
  if [[ $level == none ]]; then
    [[ -z $defined ]] || echo "CXXFLAGS=\"$flags\": defined after all: $defined"
  else
    [[ $defined == "$files -D_FORTIFY_SOURCE=$level " ]] \
      || echo "CXXFLAGS=\"$flags\": $files files, defined: ${defined:-nothing}, expected level $level once in each"
  fi
}
pids=()
for i in "${!cases[@]}"; do
  fortified "${cases[$i]}" "$i" >"$work/result-$i" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for i in "${!cases[@]}"; do
  if [[ -s $work/result-$i ]]; then
    cat "$work/result-$i" >&2
    failures=$((failures + 1))
  fi
done

[[ $failures -eq 0 ]] || { echo "$failures of the configuration checks failed" >&2; exit 1; }
echo "configuration: an old compiler refused in one line; _FORTIFY_SOURCE defined once, at the flags' level"
