#!/usr/bin/env bash
# The built program printing to a file that stands in for the printer, as operators share one:
#   tests/host/printer/stand-in-printer.sh build/orbiquil
# Two instances printing at once give whole copies, one after another; a copy after the file was
# rotated or deleted lands in the file that has the name then; a file replaced by a directory
# fails the next copy with "Device unavailable" below the wait message, and keeps what came before.
# A link another user planted in a shared sticky directory is not followed, nor another user's file
# there written (Permission denied, the file untouched; run as root, which can give a file to
# another user), and a missing device is not made a regular file however its path is spelt, nor
# below a tmpfs /dev (in a mount namespace of its own, as root), while /dev/shm takes one. The
# kernel's own links name what they stand for: /proc/self/fd/N of a file deleted while open prints
# into it; and a path longer than the kernel takes fails at once.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

printf 'Service Request\r\nName\r\nPhone\r\n' > FORM.CFG
carbon_copies=30
answers() {  # NAME PHONE: the answers, COUNT carbon copies, then the way out
  printf '%s\r\n%s\r\n' "$1" "$2"
  for ((i = 0; i < carbon_copies; ++i)); do printf 'c\r\n'; done
  printf 'e\r\n'
}

# The copies of a printout, one per line of output with its line feeds shown as |, the stamp line
# (the time of printing) left out, so that copies compare byte for byte.
copies() {
  local line copy=
  while IFS= read -r line || [[ -n $line ]]; do
    [[ $line == 'Form generated on: '* ]] && continue
    copy+="$line|"
    if [[ $line == $'\f\r' ]]; then
      printf '%s\n' "$copy"
      copy=
    fi
  done < "$1"
  [[ -z $copy ]] || printf '%s\n' "$copy"  # a copy without its form feed
}
count_copies() { if [[ -f $1 ]]; then grep -c $'^\f\r$' "$1" || true; else echo 0; fi; }
wait_for_copies() {  # FILE COUNT
  local tries=0
  until (( $(count_copies "$1") >= $2 )); do
    if (( ++tries > 200 )); then fail "$1 has $(count_copies "$1") copies, not $2"; return 1; fi
    sleep 0.05
  done
}

# ---- Two instances at once: each copy whole ----
answers 'Alice Example' 555-0100 > alice.keys
answers 'Bob Example' 555-0199 > bob.keys
carbon_copies=0 answers 'Alice Example' 555-0100 > alice-once.keys
carbon_copies=0 answers 'Bob Example' 555-0199 > bob-once.keys
ORBIQUIL_PRINTER=$work/alice.ref "$program" form.cfg < alice-once.keys > /dev/null
ORBIQUIL_PRINTER=$work/bob.ref "$program" form.cfg < bob-once.keys > /dev/null
alice=$(copies alice.ref)
bob=$(copies bob.ref)

ORBIQUIL_PRINTER=$work/shared.txt "$program" form.cfg < alice.keys > /dev/null & pids+=($!)
ORBIQUIL_PRINTER=$work/shared.txt "$program" form.cfg < bob.keys > /dev/null & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || fail "an instance ended with status $?"; done
pids=()
alices=0 bobs=0 mixed=0
while IFS= read -r copy; do
  if [[ $copy == "$alice" ]]; then ((++alices)); elif [[ $copy == "$bob" ]]; then ((++bobs)); else ((++mixed)); fi
done < <(copies shared.txt)
(( mixed == 0 )) || fail "$mixed copies in the shared file are not whole"
(( alices == carbon_copies + 1 && bobs == carbon_copies + 1 )) ||
  fail "the shared file holds $alices and $bobs whole copies, not $((carbon_copies + 1)) of each"

# ---- Rotated, deleted, replaced by a directory: one run waiting at the menu between copies ----
mkfifo keys
ORBIQUIL_PRINTER=$work/printout.txt "$program" form.cfg < keys > screen.txt 2>&1 & pids+=($!)
exec 3> keys
printf 'Alice Example\r\n555-0100\r\n' >&3
if wait_for_copies printout.txt 1; then
  # At the menu the file is nobody's: another program may lock it.
  flock -n printout.txt true || fail "the file is still locked at the menu"
  mv printout.txt printout.1 && : > printout.txt
  printf 'c\r\n' >&3
fi
if wait_for_copies printout.txt 1; then
  mv printout.txt printout.2
  printf 'c\r\n' >&3
fi
if wait_for_copies printout.txt 1; then
  mv printout.txt printout.3 && mkdir printout.txt
  printf 'c\r\n' >&3
fi
exec 3>&-
status=0
wait "${pids[0]}" || status=$?
pids=()
(( status == 68 )) || fail "the copy into a directory ended with status $status, not 68"
for n in 1 2 3; do
  [[ -f printout.$n && $(copies printout.$n) == "$alice" ]] || fail "printout.$n does not hold one whole copy"
done
screen=$(tr -d '\r' < screen.txt)
[[ $screen == *'Please wait while input is sent to printer!'*'Device unavailable in module ORBIQUIL'* ]] ||
  fail "no \"Device unavailable\" below the wait message: $(tail -c 300 screen.txt)"

# ---- A stranger's link in a shared directory, and the device file system ----
once() {  # SETTING: one form printed to SETTING; the program's exit status
  local status=0
  ORBIQUIL_PRINTER=$1 "$program" form.cfg < alice-once.keys > once.screen 2>&1 || status=$?
  echo "$status"
}
if (( $(id -u) == 0 )); then
  mkdir -m 1777 shared
  printf "root's own\r\n" > roots.txt
  ln -s "$work/roots.txt" shared/printout.txt
  chown -h nobody shared/printout.txt
  status=$(once "$work/shared/printout.txt")
  (( status == 70 )) || fail "a stranger's link in a shared directory ended with status $status, not 70"
  [[ $(cat roots.txt) == "root's own"$'\r' ]] || fail "the file behind a stranger's link was written to"
  chown -h root shared/printout.txt
  status=$(once "$work/shared/printout.txt")
  (( status == 0 )) && [[ $(copies roots.txt) == *"$alice" ]] || fail "the user's own link was not followed"
  printf "nobody's\r\n" > shared/theirs.txt
  chown nobody shared/theirs.txt
  status=$(once "$work/shared/theirs.txt")
  (( status == 70 )) || fail "a stranger's file in a shared directory ended with status $status, not 70"
  [[ $(cat shared/theirs.txt) == "nobody's"$'\r' ]] || fail "a stranger's file in a shared directory was written to"
  # A container's /dev: a tmpfs with directories of its own, laid out in a mount namespace of the
  # run's own, so that the real /dev is never touched.
  status=0
  # The mounts made private first: from the root, or, in a chroot (whose root is no mount point),
  # from the /dev mount the tmpfs covers.
  ORBIQUIL_PRINTER=/dev/usb/lp0 unshare --mount --propagation unchanged sh -c '
    { mount --make-rprivate / 2>/dev/null || mount --make-rprivate /dev; } || exit 90
    mount -t tmpfs -o mode=755 tmpfs /dev && mkdir /dev/usb || exit 90
    "$@"; status=$?
    if [ -e /dev/usb/lp0 ]; then exit 91; fi
    exit $status' sh "$program" form.cfg < alice-once.keys > once.screen 2>&1 || status=$?
  (( status == 68 )) ||
    fail "/dev/usb/lp0 below a tmpfs /dev ended with status $status, not 68 (90: no namespace; 91: a file made)"
fi
missing=orbiquil-no-such-device-$$
for setting in "//dev/$missing" "/dev/../dev/$missing"; do
  status=$(once "$setting")
  (( status == 68 )) || fail "$setting ended with status $status, not 68"
done
if [[ -f /dev/$missing ]]; then
  fail "a regular file was made in /dev"
  rm -f "/dev/$missing"  # the program's own regular file, never a device node
fi
if [[ -d /dev/shm ]]; then
  status=$(once "/dev/shm/$missing.prn")
  if (( status == 0 )) && [[ $(copies "/dev/shm/$missing.prn") == "$alice" ]]; then rm "/dev/shm/$missing.prn"; else
    fail "printing to a new file in /dev/shm ended with status $status"
  fi
fi

# ---- The kernel's own links (Linux's: the POSIX forms know none), and a path the kernel does not take ----
if [[ ${ORBIQUIL_HOST_SYSTEM:-Linux} == Linux ]]; then
  mkdir gone
  exec 4>> gone/printout.txt
  rm gone/printout.txt
  status=$(once /proc/self/fd/4)
  (( status == 0 )) && [[ $(copies /proc/self/fd/4) == "$alice" ]] ||
    fail "/proc/self/fd/4 of a deleted file ended with status $status, its copies: $(copies /proc/self/fd/4)"
  exec 4>&-
  [[ -z $(ls -A gone) ]] || fail "a file was made beside the deleted one: $(ls -A gone)"
fi
long=$work/$(printf './%.0s' {1..2100})long.txt
status=$(once "$long")
(( status == 68 )) || fail "a path of ${#long} bytes ended with status $status, not 68"
[[ ! -e $work/long.txt ]] || fail "a file was made for a path of ${#long} bytes"

if (( failures )); then exit 1; fi
echo "stand-in-printer: 4 passed, 0 failed"
