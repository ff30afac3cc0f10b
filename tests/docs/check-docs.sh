#!/usr/bin/env bash
# Checks the user documents: the manual page renders without warnings, ORBIQUIL.DOC is plain ASCII
# text of at most 80 columns with CR LF line ends, and README.md, the manual page and ORBIQUIL.DOC
# name the same keys, exit statuses and options.
#   tests/docs/check-docs.sh [SOURCE_DIR]
set -euo pipefail
source_dir=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
manual=$source_dir/docs/orbiquil.1
guide=$source_dir/docs/ORBIQUIL.DOC
readme=$source_dir/README.md
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# The manual page: mandoc's lint at warning level, and groff (what man uses) with all warnings.
lint=$(mandoc -T lint -W warning "$manual" 2>&1) || true
[[ -z "$lint" ]] || fail "mandoc -T lint:"$'\n'"$lint"
if command -v groff >/dev/null; then
  warnings=$(groff -t -man -ww -z "$manual" 2>&1) || true
  [[ -z "$warnings" ]] || fail "groff warnings:"$'\n'"$warnings"
fi

# ORBIQUIL.DOC: every line ends in CR LF, holds at most 80 printable ASCII characters and nothing else.
LC_ALL=C awk -v name="$guide" '
  { if (sub(/\r$/, "") == 0) { printf "%s:%d: line does not end in CR LF\n", name, NR; bad = 1 }
    if (length($0) > 80) { printf "%s:%d: %d columns\n", name, NR, length($0); bad = 1 }
    if ($0 ~ /[^ -~]/) { printf "%s:%d: a byte that is not printable ASCII\n", name, NR; bad = 1 } }
  END { exit bad }' "$guide" || fail "ORBIQUIL.DOC is not plain CR LF text of 80 columns"
[[ $(tail -c 2 "$guide" | od -An -tx1 | tr -d ' \n') == 0d0a ]] || fail "ORBIQUIL.DOC does not end in CR LF"

# The three documents as plain text, one line per paragraph where the format allows, so that a
# name broken over two lines in the source is still found.
text_dir=$(mktemp -d)
trap 'rm -rf "$text_dir"' EXIT
mandoc -T ascii -O width=1000 "$manual" | col -bx > "$text_dir/manual"
tr -d '\r' < "$guide" | tr '\n' ' ' | tr -s ' ' > "$text_dir/guide"
tr '\n' ' ' < "$readme" | sed 's/\\\\/\\/g' | tr -s ' ' > "$text_dir/readme"

# Every key of the line entry, every exit status, the options, the terminal that is refused and
# the line that converts a file with Unix line ends must be named in each of them.
names=(
  Enter Ctrl-M Esc Ctrl-U Backspace Ctrl-H Delete Left Ctrl-] Right 'Ctrl-\' Home Ctrl-K End
  Ctrl-N Ctrl-Left Ctrl-B Ctrl-Right Ctrl-F Ctrl-End Ctrl-E Insert Ctrl-R Tab Ctrl-I Ctrl-T Ctrl-C
  Ctrl-Break Ctrl-Enter Ctrl-J F1 F12 Ctrl-A Ctrl-D Ctrl-O Ctrl-P Ctrl-Q Ctrl-S Ctrl-V Ctrl-Z
  Ctrl-Backspace Up Down 'Page Up' 'Page Down' Ctrl-Home Shift-Tab Alt
  ORBIQUIL_PRINTER cups-raw /dev/lp0 pdf: ORBIQUIL_PAPER 'lp forms.pdf'
  'status 0' 130 255 '128 + n' 129 131 143 53 62 64 68 27 58 'status 2' 'status 65'
  'Input past end of file' 'Error during run-time initialization' 'Device unavailable'
  'orbiquil: write error'
  --check -h --help --version --answers --copies --from --record --prefill ORBIQUIL_DATE
  orbiquil-printed TERM=dumb "sed 's/\$/\\r/'"
)
for doc in readme manual guide; do
  for name in "${names[@]}"; do
    grep -qwF -- "$name" "$text_dir/$doc" || fail "$doc does not name \"$name\""
  done
done

# ORBIQUIL.DOC must tell of every message of the program's error table.
for message in 'Illegal function call' 'Out of memory' 'Out of string space' 'Device timeout' \
    'Device fault' 'Out of paper' 'Bad file name or number' 'File not found' 'Bad file mode' \
    'File already open' 'Device I/O error' 'File already exists' 'Input past end of file' 'Bad file name' \
    'Device unavailable' 'Permission denied' 'Disk not ready' 'Disk-media error' \
    'Path/File access error' 'Path not found' 'Unprintable error' \
    'Error during run-time initialization' 'Hit any key to return to system' \
    '*Break*' 'No configuration filename given!'; do
  grep -qF -- "$message" "$text_dir/guide" || fail "ORBIQUIL.DOC does not tell of \"$message\""
done

# The manual page's EXIT STATUS lists every status the program ends with: each number of the error
# table (runtime/ErrorNumber.cpp) with its message, and the statuses of the other ends
# (runtime/ProgramEnd.h's, the usage errors' 1 and 2, and the signals').
exit_status=$(mandoc -T ascii -O width=1000 "$manual" | col -bx | sed -n '/^EXIT STATUS/,/^DIAGNOSTICS/p')
table=$(grep -oE '\{[0-9]+, "[^"]*"\}' "$source_dir/runtime/ErrorNumber.cpp" | sed -E 's/\{([0-9]+), "(.*)"\}/\1|\2/')
[[ $(grep -c . <<<"$table") -ge 19 ]] || fail "the error table was not found in runtime/ErrorNumber.cpp"
while IFS='|' read -r number message; do
  grep -qE "^ +$number +$(sed 's/[][\/.*^$]/\\&/g' <<<"$message")" <<<"$exit_status" \
    || fail "the manual page's EXIT STATUS does not list $number \"$message\""
done <<<"$table"
others=$(sed -nE 's/^constexpr int kExit[A-Za-z]* = ([0-9]+);.*/\1/p' "$source_dir/runtime/ProgramEnd.h")
for number in 0 1 2 $others '128 \+ n' 129 131 143; do
  grep -qE "^ +$number( |$)|SIG[A-Z]+ $number\b" <<<"$exit_status" \
    || fail "the manual page's EXIT STATUS does not list $number"
done

if [[ $failures -gt 0 ]]; then
  echo "$failures documentation check(s) failed" >&2
  exit 1
fi
echo "documents: manual page lint clean, ORBIQUIL.DOC plain CR LF text, keys and statuses agree"
