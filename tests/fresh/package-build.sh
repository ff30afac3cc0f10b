#!/usr/bin/env bash
# Run on a freshly made machine (tools/fresh-machine) with the source package that
# tests/package/source-package.sh made here in /files: the package built from the source package
# alone, on a machine that has only build-essential and the Build-Depends (apt-get build-dep of the
# .dsc), by dpkg-source -x and dpkg-buildpackage -us -uc -b as an ordinary user, the unit tests
# run in the build; then lintian, man-db and autopkgtest installed, tests/package/check-package.sh
# on what was built (lintian --pedantic, contents, installed, run, removed), and the package's own
# test run by autopkgtest on this machine (-- null).
#   tools/fresh-machine . tests/fresh/package-build.sh FOLDER
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
version=$(sed -n 's/^project(orbiquil VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(sed -n '1s/^orbiquil (\([^)]*\)).*/\1/p' debian/changelog)
arch=$(dpkg --print-architecture)
dsc=/files/orbiquil_$package_version.dsc
[[ -f $dsc ]] || fail "no $dsc: give tools/fresh-machine the folder that tests/package/source-package.sh made"

apt-get update -qq
apt-get install -y -qq --no-install-recommends build-essential >/dev/null
apt-get build-dep -y -qq "$dsc" >/dev/null

useradd --create-home builder
build=/home/builder/build
mkdir "$build"
cp /files/* "$build"/
chown -R builder: "$build"
status=0
runuser -u builder -- sh -c "cd '$build' && dpkg-source -x orbiquil_$package_version.dsc orbiquil-$version &&
  cd orbiquil-$version && DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -us -uc -b" >build.log 2>&1 || status=$?
[[ $status -eq 0 ]] || { tail -60 build.log >&2; fail "dpkg-source -x, then dpkg-buildpackage -us -uc -b: status $status"; }
grep -q 'ctest .*--label-regex unit' build.log && grep -qE '^100% tests passed, 0 tests failed out of [1-9]' build.log \
  || { tail -30 build.log >&2; fail "the package build did not run the unit tests"; }
grep -E '^100% tests passed' build.log

apt-get install -y -qq --no-install-recommends lintian man-db autopkgtest >/dev/null
tests/package/check-package.sh --built "$build"
autopkgtest "$build/orbiquil_${package_version}_$arch.deb" "$dsc" -- null >autopkgtest.log 2>&1 || status=$?
[[ $status -eq 0 ]] || { tail -40 autopkgtest.log >&2; fail "autopkgtest -- null: status $status"; }
grep -E '^example-form +PASS' autopkgtest.log || { tail -40 autopkgtest.log >&2; fail "autopkgtest: example-form did not pass"; }
echo "fresh machine: the source package built with only build-essential and the Build-Depends, its unit tests run, lint-free, installed, and its autopkgtest passes"
