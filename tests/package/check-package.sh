#!/usr/bin/env bash
# The Debian package as a maintainer builds it: the source package made (source-package.sh:
# tools/orig-tarball, then dpkg-buildpackage -S -us -uc), unpacked by dpkg-source -x and built by
# dpkg-buildpackage -us -uc -b, in a folder of its own (so nothing lands beside this tree); its
# control fields, its contents and its links to the C++ runtime checked; lintian --pedantic on the
# .dsc, the .deb and the .changes (any tag, informational ones too, fails); the package installed,
# the installed program run twice (the usage message, and the example form filled in from
# redirected input and printed to a file), its own test (debian/tests) run against it when it is
# installed, and the package removed again. Given a configured build folder, the tree that
# `cmake --install` makes from it is checked first.
#
# The package build runs the unit tests unless DEB_BUILD_OPTIONS has nocheck; either way the log
# is checked to have done as asked. With --built FOLDER the packages already built there (the .dsc
# and the binary build's .deb and .changes) are checked instead of being built.
#
# As root, with apt-get and no orbiquil package installed already, the package is installed on the
# machine with apt-get and purged afterwards; otherwise the program runs from a scratch root.
#   tests/package/check-package.sh [--built FOLDER] [BUILD_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export PATH="$PATH:/usr/sbin:/sbin"

work=$(mktemp -d)
installed=no
cleanup() {
  if [[ $installed == yes ]]; then
    apt-get -o DPkg::Lock::Timeout=120 purge -y -qq orbiquil >/dev/null || echo "could not remove orbiquil" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

version=$(sed -n 's/^project(orbiquil VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
package_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[[ $package_version == "$version"-* ]] || fail "debian/changelog's version $package_version is not of $version"

# The source package, and the binary package built from it as a packager builds one.
built=
if [[ ${1:-} == --built ]]; then
  built=$(cd "$2" && pwd)
  shift 2
fi

# The install tree that `cmake --install` makes under any prefix.
if [[ $# -ge 1 ]]; then
  build_dir=$(cd "$1" && pwd)
  cmake --build "$build_dir" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build"; }
  cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
  for path in bin/orbiquil share/man/man1/orbiquil.1.gz share/doc/orbiquil/ORBIQUIL.DOC \
      share/doc/orbiquil/README.md share/doc/orbiquil/examples/ORBIQUIL.CFG \
      share/doc/orbiquil/examples/twenty.cfg; do
    [[ -f $work/prefix/$path ]] || fail "cmake --install put no $path under the prefix"
  done
  [[ -x $work/prefix/bin/orbiquil ]] || fail "the installed bin/orbiquil is not executable"
  cmp -s "$work/prefix/share/doc/orbiquil/ORBIQUIL.DOC" "$source_dir/docs/ORBIQUIL.DOC" \
    || fail "the installed ORBIQUIL.DOC differs from docs/ORBIQUIL.DOC"
fi

arch=$(dpkg --print-architecture)
if [[ -z $built ]]; then
  built=$work/src
  "$source_dir/tests/package/source-package.sh" "$built" >/dev/null
  # The upstream tarball made again gives the same bytes.
  mkdir "$work/again"
  "$source_dir/tools/orig-tarball" "$work/again" >/dev/null
  cmp -s "$built/orbiquil_$version.orig.tar.gz" "$work/again/orbiquil_$version.orig.tar.gz" \
    || fail "tools/orig-tarball made different bytes the second time"
  dpkg-source -x "$built/orbiquil_$package_version.dsc" "$built/orbiquil-$version" >"$work/dpkg-source.log" 2>&1 \
    || { cat "$work/dpkg-source.log" >&2; fail "dpkg-source -x orbiquil_$package_version.dsc"; }
  (cd "$built/orbiquil-$version" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(nproc)" \
     dpkg-buildpackage -us -uc -b) >"$work/dpkg-buildpackage.log" 2>&1 \
    || { tail -60 "$work/dpkg-buildpackage.log" >&2; fail "dpkg-buildpackage -us -uc -b"; }
  # The unit tests ran, all of them passing, unless nocheck left them out of the build.
  if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
    ! grep -qE 'ctest|Built target .*_tests' "$work/dpkg-buildpackage.log" \
      || fail "DEB_BUILD_OPTIONS=nocheck: the package build built or ran tests all the same"
  else
    grep -q 'ctest .*--label-regex unit' "$work/dpkg-buildpackage.log" \
      && grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$work/dpkg-buildpackage.log" \
      || { tail -30 "$work/dpkg-buildpackage.log" >&2; fail "the package build did not run the unit tests"; }
  fi
fi
dsc=$built/orbiquil_$package_version.dsc
deb=$built/orbiquil_${package_version}_${arch}.deb
changes=$built/orbiquil_${package_version}_${arch}.changes
for file in "$dsc" "$deb" "$changes"; do
  [[ -f $file ]] || { ls "$built" >&2; fail "no $(basename "$file")"; }
done

# Control fields: name, version, section, maintainer, the libraries dpkg-shlibdeps found (the C++
# runtime among them, linked dynamically), and the spooler's library, which the program loads only
# to print through a spooler, recommended.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == orbiquil ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$package_version" ]] || fail "Version: $(field Version), expected $package_version"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
for library in libc6 libtinfo6 libstdc++6 libgcc-s1; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
! grep -q "\blibcups2\b" <<<"$depends" || fail "Depends names libcups2: $depends"
[[ $(field Recommends) == "libcups2, libcairo2, fonts-dejavu-core" ]] \
  || fail "Recommends: $(field Recommends), expected libcups2, libcairo2, fonts-dejavu-core"
[[ $(field Suggests) == "cups, cups-client" ]] || fail "Suggests: $(field Suggests)"

# Debian's own checks, with the pedantic and informational tags: none at all. (The one override
# that may fall out of use as the program's texts change, the binary's spelling false alarm, is no
# fault when it does.)
lintian --pedantic --display-info --fail-on error,warning,pedantic "$dsc" "$deb" "$changes" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log" >&2; fail "lintian --pedantic"; }
! grep -E '^[EWIP]: ' "$work/lintian.log" | grep -v 'unused-override spelling-error-in-binary' >&2 \
  || fail "lintian --pedantic reports tags"

# Contents: the program, the manual page and the documents, and nothing of the tests.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/orbiquil /usr/share/man/man1/orbiquil.1.gz /usr/share/doc/orbiquil/ORBIQUIL.DOC \
    /usr/share/doc/orbiquil/README.md /usr/share/doc/orbiquil/copyright \
    /usr/share/doc/orbiquil/changelog.Debian.gz /usr/share/doc/orbiquil/examples/ORBIQUIL.CFG \
    /usr/share/doc/orbiquil/examples/twenty.cfg /usr/share/lintian/overrides/orbiquil; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
files=$(grep -vc '/$' "$work/contents")
[[ $files -eq 9 ]] || { cat "$work/contents" >&2; fail "the package holds $files files, expected 9"; }

# Unpacked into a scratch root for the content checks, and installed on the machine when that is
# safe. A machine whose dpkg leaves out /usr/share/doc and /usr/share/man (path-exclude, as minimal
# images do) still runs the installed program, with the example form taken from the scratch root.
root=$work/root
dpkg-deb -x "$deb" "$root"
needed=$(readelf -d "$root/usr/bin/orbiquil" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qx 'libstdc++.so.6' <<<"$needed" || fail "the program does not link libstdc++ dynamically: $needed"
program=$root/usr/bin/orbiquil
if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null \
    && ! dpkg-query -W -f='${Status}' orbiquil 2>/dev/null | grep -q 'install ok installed'; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends \
    "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install $(basename "$deb")"; }
  installed=yes
  program=/usr/bin/orbiquil
  dpkg -L orbiquil | grep -qx /usr/bin/orbiquil || fail "dpkg does not list /usr/bin/orbiquil"
fi
[[ -x $program ]] || fail "no executable $program"
man -l "$root/usr/share/man/man1/orbiquil.1.gz" 2>/dev/null | grep -q 'ORBIQUIL_PRINTER' \
  || fail "the packaged manual page does not render"

# --version names the package's version; --help names the installed user's guide.
[[ $("$program" --version) == "orbiquil $version" ]] || fail "--version: $("$program" --version)"
guide=$(dirname "$(dirname "$program")")/share/doc/orbiquil/ORBIQUIL.DOC
if [[ -f $guide ]]; then
  help=$("$program" --help)
  grep -qF "$guide" <<<"$help" || fail "--help does not name $guide: $help"
fi

# No argument: the usage message on the redirected standard output, status 0.
status=0
(cd "$work" && "$program" </dev/null >"$work/usage.txt" 2>&1) || status=$?
[[ $status -eq 0 ]] || fail "orbiquil without an argument: exit status $status"
grep -q 'please read the ORBIQUIL.DOC file' "$work/usage.txt" || fail "no usage message: $(cat "$work/usage.txt")"

# The example form, answers from a file, the printout in a file. The installed form is named by
# its full path (the short-name rules hold for /usr/share/doc/orbiquil/examples); the scratch
# root's copy, whose temporary folder need not have a short name, from its own folder.
printf '%s\r\n' 'Jane Smith' '1 High Street' Springfield IL 555-0100 1980-02-29 e >"$work/answers.txt"
printout=$work/printout.txt
status=0
if [[ $installed == yes && -f /usr/share/doc/orbiquil/examples/ORBIQUIL.CFG ]]; then
  (cd "$work" && ORBIQUIL_PRINTER=$printout "$program" /usr/share/doc/orbiquil/examples/ORBIQUIL.CFG \
    <"$work/answers.txt" >"$work/screen.txt" 2>&1) || status=$?
else
  (cd "$root/usr/share/doc/orbiquil/examples" && ORBIQUIL_PRINTER=$printout "$program" orbiquil.cfg \
    <"$work/answers.txt" >"$work/screen.txt" 2>&1) || status=$?
fi
[[ $status -eq 0 ]] || { cat "$work/screen.txt" >&2; fail "the example form: exit status $status"; }
tr -d '\r' <"$printout" >"$work/printout.lf"
for line in 'EMPLOYEE ADDRESS CARD' 'Name: Jane Smith' 'Phone (home, work): 555-0100' \
    'Date of birth: 1980-02-29' 'Generated by: Orbi-Quil v1.0'; do
  grep -qxF "$line" "$work/printout.lf" || { cat "$work/printout.lf" >&2; fail "the printout lacks \"$line\""; }
done
[[ $(tail -c 3 "$printout" | od -An -tx1 | tr -d ' \n') == 0c0d0a ]] || fail "the printout does not end in a form feed"

# The package's own test, as autopkgtest runs it, against the installed package.
if [[ $installed == yes ]]; then
  mkdir "$work/autopkgtest"
  (cd "$source_dir" && AUTOPKGTEST_TMP=$work/autopkgtest debian/tests/example-form) >"$work/example-form.log" 2>&1 \
    || { cat "$work/example-form.log" >&2; fail "debian/tests/example-form against the installed package"; }
fi

if [[ $installed == yes ]]; then
  apt-get -o DPkg::Lock::Timeout=120 purge -y -qq orbiquil >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get purge orbiquil"; }
  installed=no
  [[ ! -e /usr/bin/orbiquil && ! -e /usr/share/doc/orbiquil ]] || fail "purging left files behind"
  echo "package: $(basename "$dsc") and $(basename "$deb") lint-free with --pedantic; the package installed with apt-get, runs, passes its own test, removed again"
else
  echo "package: $(basename "$dsc") and $(basename "$deb") lint-free with --pedantic; the package unpacked into a scratch root, runs"
fi
