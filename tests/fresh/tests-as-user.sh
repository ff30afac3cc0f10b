#!/usr/bin/env bash
# Run on a freshly made machine (tools/fresh-machine): the README's test command run by an ordinary
# user, once root has installed what it needs. Root runs tools/install-deps --test; then a user of
# its own, with a clone of the project in its home, runs tools/test (with --quick when given: the
# CTest tests alone). It must say at its start that the tests that need root are left out, run all
# the others (the spooler tests' print servers as that user), and pass.
#   tools/fresh-machine . 'tests/fresh/tests-as-user.sh [--quick]'
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive

tools/install-deps --test
useradd --create-home tester
git clone -q /src /home/tester/src
chown -R tester: /home/tester/src
status=0
runuser -u tester -- env -C /home/tester/src HOME=/home/tester USER=tester LOGNAME=tester tools/test "$@" \
  </dev/null >tests.log 2>&1 || status=$?
[[ $status -eq 0 ]] || { tail -80 tests.log >&2; fail "tools/test $* as an ordinary user: status $status"; }
head -5 tests.log | grep -q 'Not run as root: the tests that need root (ctest label root) are left out' \
  || { head -5 tests.log >&2; fail "tools/test did not say at its start what it leaves out"; }
grep -q 'Spooler.ProgramJobs .*Passed' tests.log || fail "the spooler tests did not run"
! grep -q 'AsRootTest' tests.log || fail "a test that needs root ran"
if [[ ${1:-} != --quick ]]; then
  grep -q 'All tests passed but those that need root' tests.log || { tail -5 tests.log >&2; fail "no closing line"; }
fi
grep -E '^100% tests passed|^All tests passed' tests.log
echo "fresh machine: tools/test $* passes as an ordinary user, with the tests that need root left out and said so"
