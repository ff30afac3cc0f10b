#!/usr/bin/env bash
# The Debian package as a maintainer builds it: dpkg-buildpackage -us -uc -b in a copy of the
# source tree (it writes its packages beside the tree it builds, so nothing lands beside this
# one); its control fields, its contents and its links to the C++ runtime checked; lintian on the
# .deb and the .changes (any error or warning fails); the package installed, the installed program
# run twice (the usage message, and the example form filled in from redirected input and printed
# to a file), and the package removed again. Given a configured build folder, the tree that
# `cmake --install` makes from it is checked first.
#
# As root, with apt-get and no orbiquil package installed already, the package is installed on the
# machine with apt-get and purged afterwards; otherwise the program runs from a scratch root.
#   tests/package/check-package.sh [BUILD_DIR]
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

# The source tree's files (those git knows, and new ones it does not ignore), copied: no build
# folder comes along, and the packages land in $work/src.
tree=$work/src/orbiquil-$version
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # (A file deleted but not yet committed as deleted is left out.)
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
     | while IFS= read -r -d '' file; do if [[ -e $file ]]; then printf '%s\0' "$file"; fi; done \
     | tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$work/dpkg-buildpackage.log" 2>&1 \
  || { tail -60 "$work/dpkg-buildpackage.log" >&2; fail "dpkg-buildpackage -us -uc -b"; }
arch=$(dpkg --print-architecture)
deb=$work/src/orbiquil_${package_version}_${arch}.deb
changes=$work/src/orbiquil_${package_version}_${arch}.changes
[[ -f $deb ]] || { ls "$work/src" >&2; fail "dpkg-buildpackage made no $(basename "$deb")"; }
[[ -f $changes ]] || { ls "$work/src" >&2; fail "dpkg-buildpackage made no $(basename "$changes")"; }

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

# Debian's own checks: no error and no warning.
lintian --fail-on error,warning "$deb" "$changes" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log" >&2; fail "lintian"; }
! grep -E '^[EW]: ' "$work/lintian.log" >&2 || fail "lintian reports errors or warnings"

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

if [[ $installed == yes ]]; then
  apt-get -o DPkg::Lock::Timeout=120 purge -y -qq orbiquil >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get purge orbiquil"; }
  installed=no
  [[ ! -e /usr/bin/orbiquil && ! -e /usr/share/doc/orbiquil ]] || fail "purging left files behind"
  echo "package: $(basename "$deb") built by dpkg-buildpackage, lint-free, installed with apt-get, runs, removed again"
else
  echo "package: $(basename "$deb") built by dpkg-buildpackage, lint-free, unpacked into a scratch root, runs"
fi
