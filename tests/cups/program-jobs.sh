#!/usr/bin/env bash
# The whole program printing through the spooler: run under private-cupsd.sh.
#   tests/cups/private-cupsd.sh tests/cups/program-jobs.sh build/orbiquil
# A form and its carbon copy through cups-raw:QUEUE arrive as two jobs holding exactly the bytes
# the program prints to a file for the same answers; through cups:QUEUE a job is text/plain and
# holds the form's code page 437 characters as UTF-8.
set -euo pipefail
program=$(realpath "$1")
: "${ORBIQUIL_CUPS_QUEUE:?run me under private-cupsd.sh}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

shopt -s nullglob
existing() { local files=("$ORBIQUIL_CUPS_OUT"/job-*.bin); echo "${#files[@]}"; }
# Waits until COUNT more jobs have arrived; prints their files in job order.
jobs_after() {
  local before=$1 count=$2 tries=0
  while (( $(existing) < before + count )); do
    if (( ++tries > 200 )); then fail "only $(( $(existing) - before )) of $count jobs arrived"; return; fi
    sleep 0.05
  done
  local files=("$ORBIQUIL_CUPS_OUT"/job-*.bin)
  printf '%s\n' "${files[@]}" | sort -V | tail -n "$count"
}
# The printed lines with the stamp line taken out, which carries the time of printing.
unstamped() { grep -av '^Form generated on: ' "$1"; }

printf 'Service Request\r\nName\r\nPhone\r\n' > FORM.CFG
printf 'J. Smith\r\n\r\nc\r\ne\r\n' > answers

# Raw jobs: each copy a job of its own, byte for byte what a file printer receives.
ORBIQUIL_PRINTER=$work/file-printer "$program" form.cfg < answers > /dev/null
before=$(existing)
ORBIQUIL_PRINTER="cups-raw:$ORBIQUIL_CUPS_QUEUE" "$program" form.cfg < answers > /dev/null \
  || fail "cups-raw run ended with status $?"
mapfile -t raw < <(jobs_after "$before" 2)
if (( ${#raw[@]} == 2 )); then
  cat "${raw[0]}" "${raw[1]}" > both-jobs
  cmp -s <(unstamped both-jobs) <(unstamped file-printer) || fail "raw jobs differ from the file printer's bytes"
  (( $(stat -c %s "${raw[0]}") == 181 )) || fail "first raw job is $(stat -c %s "${raw[0]}") bytes, not 181"
  cmp -s "${raw[0]}" "${raw[1]}" || [[ $(cmp "${raw[0]}" "${raw[1]}" | grep -c .) -eq 1 ]] || fail "copies differ"
fi

# A text job: text/plain, CP437 130, 176 and 1 arrive as UTF-8 é, ░ and ☺.
printf 'Caf\x82 \xb0 \x01\r\nName\r\n' > TEXT.CFG
before=$(existing)
printf 'x\r\ne\r\n' | ORBIQUIL_PRINTER="cups:$ORBIQUIL_CUPS_QUEUE" "$program" text.cfg > /dev/null \
  || fail "cups run ended with status $?"
mapfile -t text < <(jobs_after "$before" 1)
if (( ${#text[@]} == 1 )); then
  grep -q '^text/plain' "${text[0]%.bin}.type" || fail "text job type is $(cat "${text[0]%.bin}.type")"
  grep -q 'Café ░ ☺' "${text[0]}" || fail "text job lacks the UTF-8 title"
  grep -q $'\f' "${text[0]}" || fail "text job lacks the form feed"
fi

# A queue that does not exist is no printer: error 68 at the first byte.
status=0
printf 'x\r\ne\r\n' | ORBIQUIL_PRINTER="cups-raw:no-such-queue" "$program" text.cfg > out || status=$?
(( status == 68 )) || fail "missing queue ended with status $status, not 68"
grep -q 'Device unavailable in module ORBIQUIL at address' out || fail "missing queue: no report"

if (( failures )); then exit 1; fi
echo "program-jobs: 3 passed, 0 failed"
