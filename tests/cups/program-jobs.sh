#!/usr/bin/env bash
# The whole program printing through the spooler: run under private-cupsd.sh.
#   tests/cups/private-cupsd.sh tests/cups/program-jobs.sh build/orbiquil
# A form and its carbon copy through cups-raw:QUEUE arrive as two jobs holding exactly the bytes
# the program prints to a file for the same answers; through cups:QUEUE a job is text/plain and
# holds the form's code page 437 characters as UTF-8. The default destination of cups and cups-raw
# alone is LPDEST's queue, else PRINTER's, else the user's lpoptions default, else the spooler's. Through a queue that renders text to PDF on
# A4, every copy is one page holding the printed lines unbroken, at 12 characters per inch unless
# the user's lpoptions say otherwise. SIGTERM while the spooler does not answer ends the program
# within a second with 143, and leaves the spooler no broken job.
set -euo pipefail
program=$(realpath "$1")
: "${ORBIQUIL_CUPS_QUEUE:?run me under private-cupsd.sh}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

shopt -s nullglob
# The jobs captured in DIR so far.
existing() { local files=("$1"/job-*.bin); echo "${#files[@]}"; }
# Waits until COUNT more jobs have arrived in DIR; prints their files in job order, or nothing
# when they do not all come.
jobs_after() {
  local dir=$1 before=$2 count=$3 tries=0
  while (( $(existing "$dir") < before + count )); do
    if (( ++tries > 200 )); then return; fi
    sleep 0.05
  done
  local files=("$dir"/job-*.bin)
  printf '%s\n' "${files[@]}" | sort -V | tail -n "$count"
}
# True when COUNT job files are given; else a failure for WHAT.
arrived() {
  local count=$1 what=$2
  shift 2
  (( $# == count )) || { fail "$what: $# of $count jobs arrived"; return 1; }
}
# The printed lines with the stamp line taken out, which carries the time of printing.
unstamped() { grep -av '^Form generated on: ' "$1"; }

printf 'Service Request\r\nName\r\nPhone\r\n' > FORM.CFG
printf 'J. Smith\r\n\r\nc\r\ne\r\n' > answers

# Raw jobs: each copy a job of its own, byte for byte what a file printer receives.
ORBIQUIL_PRINTER=$work/file-printer "$program" form.cfg < answers > /dev/null
before=$(existing "$ORBIQUIL_CUPS_OUT")
ORBIQUIL_PRINTER="cups-raw:$ORBIQUIL_CUPS_QUEUE" "$program" form.cfg < answers > /dev/null \
  || fail "cups-raw run ended with status $?"
mapfile -t raw < <(jobs_after "$ORBIQUIL_CUPS_OUT" "$before" 2)
if arrived 2 "cups-raw" "${raw[@]}"; then
  cat "${raw[0]}" "${raw[1]}" > both-jobs
  cmp -s <(unstamped both-jobs) <(unstamped file-printer) || fail "raw jobs differ from the file printer's bytes"
  (( $(stat -c %s "${raw[0]}") == 181 )) || fail "first raw job is $(stat -c %s "${raw[0]}") bytes, not 181"
  cmp -s "${raw[0]}" "${raw[1]}" || [[ $(cmp "${raw[0]}" "${raw[1]}" | grep -c .) -eq 1 ]] || fail "copies differ"
fi

# Started with SIGCHLD ignored (as some service managers and shells leave it), the kernel would
# reap the child that talks to the spooler before its answer is read: the jobs still arrive.
before=$(existing "$ORBIQUIL_CUPS_OUT")
ORBIQUIL_PRINTER="cups-raw:$ORBIQUIL_CUPS_QUEUE" env --ignore-signal=CHLD "$program" form.cfg < answers > /dev/null \
  || fail "run with SIGCHLD ignored ended with status $?"
mapfile -t ignored < <(jobs_after "$ORBIQUIL_CUPS_OUT" "$before" 2)
if arrived 2 "SIGCHLD ignored" "${ignored[@]}"; then
  cmp -s <(cat "${ignored[@]}" | unstamped /dev/stdin) <(unstamped file-printer) ||
    fail "SIGCHLD ignored: the jobs differ from the file printer's bytes"
fi

# A text job: text/plain, CP437 130, 176 and 1 arrive as UTF-8 é, ░ and ☺.
printf 'Caf\x82 \xb0 \x01\r\nName\r\n' > TEXT.CFG
before=$(existing "$ORBIQUIL_CUPS_OUT")
printf 'x\r\ne\r\n' | ORBIQUIL_PRINTER="cups:$ORBIQUIL_CUPS_QUEUE" "$program" text.cfg > /dev/null \
  || fail "cups run ended with status $?"
mapfile -t text < <(jobs_after "$ORBIQUIL_CUPS_OUT" "$before" 1)
if arrived 1 "cups" "${text[@]}"; then
  grep -q '^text/plain' "${text[0]%.bin}.type" || fail "text job type is $(cat "${text[0]%.bin}.type")"
  grep -q 'Café ░ ☺' "${text[0]}" || fail "text job lacks the UTF-8 title"
  grep -q $'\f' "${text[0]}" || fail "text job lacks the form feed"
fi

# A queue that does not exist is no printer: error 68 at the first byte.
status=0
printf 'x\r\ne\r\n' | ORBIQUIL_PRINTER="cups-raw:no-such-queue" "$program" text.cfg > out || status=$?
(( status == 68 )) || fail "missing queue ended with status $status, not 68"
grep -q 'Device unavailable in module ORBIQUIL at address' out || fail "missing queue: no report"

# ---- The default destination of cups and cups-raw alone: LPDEST, else PRINTER, as lp takes them ----
# Prints where the one job of a run with the environment given went: the raw queue, the PDF queue,
# or nowhere (with the run's status).
lands_in() {
  local raw_before pdf_before tries=0 status=0
  raw_before=$(existing "$ORBIQUIL_CUPS_OUT")
  pdf_before=$(existing "$ORBIQUIL_CUPS_PDF_OUT")
  printf 'x\r\ne\r\n' | env "$@" "$program" text.cfg > /dev/null || status=$?
  while (( $(existing "$ORBIQUIL_CUPS_OUT") == raw_before && $(existing "$ORBIQUIL_CUPS_PDF_OUT") == pdf_before )); do
    if (( status != 0 || ++tries > 200 )); then echo "nowhere (status $status)"; return; fi
    sleep 0.05
  done
  if (( $(existing "$ORBIQUIL_CUPS_OUT") > raw_before )); then echo raw; else echo pdf; fi
}
raw=$ORBIQUIL_CUPS_QUEUE pdf=$ORBIQUIL_CUPS_PDF_QUEUE
# A home whose lpoptions make the PDF queue the user's default (lpoptions -d).
mkdir -p "$work/pdf-default/.cups"
printf 'Default %s\n' "$pdf" > "$work/pdf-default/.cups/lpoptions"
for case in "pdf|LPDEST=$pdf ORBIQUIL_PRINTER=cups-raw" "pdf|PRINTER=$pdf ORBIQUIL_PRINTER=cups-raw" \
    "pdf|PRINTER=$pdf ORBIQUIL_PRINTER=cups" "raw|LPDEST=$raw PRINTER=$pdf ORBIQUIL_PRINTER=cups-raw" \
    "raw|LPDEST=$pdf PRINTER=$pdf ORBIQUIL_PRINTER=cups-raw:$raw" "raw|ORBIQUIL_PRINTER=cups-raw" \
    "pdf|HOME=$work/pdf-default ORBIQUIL_PRINTER=cups-raw" \
    "raw|HOME=$work/pdf-default LPDEST=$raw ORBIQUIL_PRINTER=cups-raw" \
    "raw|HOME=$work/pdf-default PRINTER=$raw ORBIQUIL_PRINTER=cups-raw"; do
  read -ra environment <<<"${case#*|}"
  where=$(lands_in "${environment[@]}")
  [[ $where == "${case%%|*}" ]] || fail "${case#*|}: the job went to the $where queue, not the ${case%%|*} one"
done

# ---- An office printer's queue: text rendered to PDF on A4 by the spooler's own filters ----
pdf_out=$ORBIQUIL_CUPS_PDF_OUT
pdf_queue=$ORBIQUIL_CUPS_PDF_QUEUE
# Only this run's lpoptions: none at first.
export HOME=$work/home
mkdir -p "$HOME/.cups"

# The text filter's PDF has no text encoding: its glyphs are extracted as the font's own codes.
# One job of the printable characters, and its extraction, give the code of each. (The codes of
# & ' ( ) * are control characters that the extraction drops or blanks: the forms do without.)
declare -A glyph
calibrate() {
  local c chars= extracted i
  for c in {33..37} {43..126}; do chars+=$(printf "\\x$(printf %x "$c")"); done
  chars="${chars:0:47} ${chars:47}"  # and the blank among them
  printf '%s\r\n\f' "$chars" > calibration.txt
  local before job
  before=$(existing "$pdf_out")
  lp -d "$pdf_queue" -o cpi=17 calibration.txt > /dev/null
  job=$(jobs_after "$pdf_out" "$before" 1)
  arrived 1 "calibration" $job || return 1
  extracted=$(pdftotext -layout "$job" - | head -n 1)
  (( ${#extracted} == ${#chars} )) || { fail "calibration: ${#extracted} glyphs, not ${#chars}"; return 1; }
  for ((i = 0; i < ${#chars}; ++i)); do glyph[${extracted:i:1}]=${chars:i:1}; done
}
# The text of a rendered PDF, one printed line a line, from its first text to its form feed.
pdf_text() {
  local line out i c
  pdftotext -layout "$1" - | while IFS= read -r line; do
    out=
    for ((i = 0; i < ${#line}; ++i)); do
      c=${line:i:1}
      [[ $c == $'\f' ]] && break 2
      out+=${glyph[$c]-?}
    done
    printf '%s\n' "$out"
  done | sed -e '/./,$!d'
}
# The lines a file printer gets for the same answers, from the first text to the form feed.
file_text() { tr -d '\r' < "$1" | sed -e '/./,$!d' -e '/^\f$/,$d'; }
pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }
# The width in points of the separator line of 42 hyphens.
separator_width() {
  pdftotext -bbox "$1" - |
    sed -n "s/.*xMin=\"\([0-9.]*\)\".*xMax=\"\([0-9.]*\)\".*>\(.\)\3\{41\}<\/word>.*/\1 \2/p" |
    awk '{ printf "%d\n", $2 - $1 }' | head -n 1
}

if calibrate; then
  # A form with a line of exactly 80 columns: the filter's own 10 characters per inch would break
  # it at column 77 on A4.
  printf 'Service Request\r\nName\r\nAddress\r\nCity\r\nPhone\r\nEmail\r\nNotes\r\n' > SIX.CFG
  address=$(printf 'x%.0s' {1..70})Z
  printf 'J. Smith\r\n%s\r\nSpringfield\r\n555-0100\r\njs@example.org\r\nNone\r\nc\r\ne\r\n' "$address" > six.keys
  { printf 'Twenty fields\r\n'; for n in {1..20}; do printf 'Field %d\r\n' "$n"; done; } > TWENTY.CFG
  { for n in {1..20}; do printf 'Answer %d\r\n' "$n"; done; printf 'e\r\n'; } > twenty.keys

  for form in six twenty; do
    ORBIQUIL_PRINTER=$work/$form.prn "$program" $form.cfg < $form.keys > /dev/null
    before=$(existing "$pdf_out")
    ORBIQUIL_PRINTER="cups:$pdf_queue" "$program" $form.cfg < $form.keys > /dev/null ||
      fail "$form: the run ended with status $?"
    copies=1
    [[ $form == six ]] && copies=2  # with its carbon copy
    mapfile -t rendered < <(jobs_after "$pdf_out" "$before" "$copies")
    arrived "$copies" "$form" "${rendered[@]}" || continue
    for pdf in "${rendered[@]}"; do
      (( $(pages "$pdf") == 1 )) || fail "$form: a copy took $(pages "$pdf") pages, not one"
      cmp -s <(pdf_text "$pdf" | grep -v '^Form generated on: ') \
             <(file_text $form.prn | grep -v '^Form generated on: ') ||
        fail "$form: the rendered lines are not the printed lines: $(diff <(pdf_text "$pdf") <(file_text $form.prn) | head -5)"
    done
    # 12 characters per inch when no option says otherwise: 42 columns are 3.5 inches.
    width=$(separator_width "${rendered[0]}")
    (( width >= 246 && width <= 258 )) || fail "$form: the separator is $width points wide, not 252"
  done

  # An lpoptions setting of the user's reaches the filter: 42 columns at 17 per inch; for the
  # queue named, for an instance of it, and for the user's default destination.
  for setting in "cups:$pdf_queue" "cups:$pdf_queue/narrow" cups; do
    case $setting in
      cups) printf 'Default %s cpi=17\n' "$pdf_queue" ;;
      */narrow) printf 'Dest %s/narrow cpi=17\n' "$pdf_queue" ;;
      *) printf 'Dest %s cpi=17\n' "$pdf_queue" ;;
    esac > "$HOME/.cups/lpoptions"
    before=$(existing "$pdf_out")
    ORBIQUIL_PRINTER=$setting "$program" six.cfg < six.keys > /dev/null ||
      fail "lpoptions, $setting: the run ended with status $?"
    mapfile -t rendered < <(jobs_after "$pdf_out" "$before" 2)
    if arrived 2 "lpoptions, $setting" "${rendered[@]}"; then
      width=$(separator_width "${rendered[0]}")
      (( width >= 172 && width <= 184 )) ||
        fail "lpoptions cpi=17, $setting: the separator is $width points wide, not 178"
    fi
  done
  rm -f "$HOME/.cups/lpoptions"
fi

# ---- SIGTERM, SIGHUP or SIGQUIT while the spooler does not answer ends the program at once ----
# The program is in a request to the spooler while it has a child process: the request runs in one.
wait_for_request() {
  local tries=0
  until pgrep -P "$1" > /dev/null; do
    if (( ++tries > 200 )); then fail "$2: the program never asked the spooler"; return 1; fi
    sleep 0.02
  done
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Sends SIGNAL (TERM, HUP or QUIT) to PID and checks that it ends with 128 + the signal's number
# within a second.
terminate() {
  local pid=$1 signal=$2 what=$3 start status=0
  local expected=$(( 128 + $(kill -l "$signal") ))
  start=$(now_ms)
  kill -"$signal" "$pid"
  wait "$pid" || status=$?
  local took=$(( $(now_ms) - start ))
  (( status == expected )) || fail "$what: SIG$signal ended it with status $status, not $expected"
  (( took < 1000 )) || fail "$what: SIG$signal took $took ms to end it"
}

# Starts the program on the raw queue, its keys from a FIFO on descriptor 3 and its screen text
# into SCREEN, and waits at the menu until the first copy's job has come (WHAT names the step):
# sets pid and first.
start_at_menu() {
  rm -f keys && mkfifo keys
  ORBIQUIL_PRINTER="cups-raw:$ORBIQUIL_CUPS_QUEUE" "$program" form.cfg < keys > "$1" &
  pid=$!
  exec 3> keys
  printf 'J. Smith\r\n\r\n' >&3
  mapfile -t first < <(jobs_after "$ORBIQUIL_CUPS_OUT" "$before" 1)
  arrived 1 "$2" "${first[@]}"
}

if [[ -n ${ORBIQUIL_CUPSD_PID:-} ]]; then
  raw_out=$ORBIQUIL_CUPS_OUT
  # While the first copy looks up its destination.
  before=$(existing "$raw_out")
  kill -STOP "$ORBIQUIL_CUPSD_PID"
  for signal in TERM HUP QUIT; do
    ORBIQUIL_PRINTER="cups-raw:$ORBIQUIL_CUPS_QUEUE" "$program" form.cfg < answers > /dev/null &
    pid=$!
    wait_for_request "$pid" "look-up" && terminate "$pid" "$signal" "the look-up"
  done
  kill -CONT "$ORBIQUIL_CUPSD_PID"

  # While a carbon copy's job is being submitted: the spooler gets it whole or not at all.
  start_at_menu /dev/null "before the submission"
  kill -STOP "$ORBIQUIL_CUPSD_PID"
  printf 'c\r\n' >&3
  wait_for_request "$pid" "submission" && terminate "$pid" TERM "a submission"
  exec 3>&-
  kill -CONT "$ORBIQUIL_CUPSD_PID"
  sleep 1
  files=("$raw_out"/job-*.bin)
  for job in $(printf '%s\n' "${files[@]}" | sort -V | tail -n "$(( $(existing "$raw_out") - before ))"); do
    cmp -s <(unstamped "$job") <(unstamped "${first[0]}") || fail "a job after SIGTERM is not a whole copy"
  done
fi

# ---- A spooler that dies between copies: the next copy fails below the wait message ----
# Last, as it ends the spooler.
if [[ -n ${ORBIQUIL_CUPSD_PID:-} ]]; then
  before=$(existing "$ORBIQUIL_CUPS_OUT")
  start_at_menu screen.txt "before the spooler died"
  kill -TERM "$ORBIQUIL_CUPSD_PID"
  tries=0
  while [[ -S ${CUPS_SERVER:-} ]] && (( ++tries < 100 )); do sleep 0.05; done
  printf 'c\r\n' >&3
  exec 3>&-
  status=0
  wait "$pid" || status=$?
  (( status == 24 || status == 68 )) || fail "the copy after the spooler died ended with status $status"
  [[ $(tr -d '\r' < screen.txt) == *'Please wait while input is sent to printer!'*'in module ORBIQUIL'* ]] ||
    fail "the copy after the spooler died: no report below the wait message"
  [[ -f ${first[0]:-} ]] || fail "the copy before the spooler died is gone"
fi

if (( failures )); then exit 1; fi
echo "program-jobs: 9 passed, 0 failed"
