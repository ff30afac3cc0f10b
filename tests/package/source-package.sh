#!/usr/bin/env bash
# The Debian source package as a maintainer makes it: the upstream tarball by tools/orig-tarball,
# then dpkg-buildpackage -S -us -uc, in a copy of the source tree (the files git knows and the new
# ones it does not ignore), so that nothing lands beside the tree. Leaves in FOLDER the .dsc, the
# upstream tarball, the packaging's tarball and the source .changes and .buildinfo, and prints the
# .dsc's path. Needs what `debian/rules clean` needs: debhelper and the Build-Depends.
#   tests/package/source-package.sh FOLDER
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[[ $# -eq 1 ]] || { echo "usage: $0 FOLDER" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(sed -n 's/^project(orbiquil VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
package_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/orbiquil-$version
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # (A file deleted but not yet committed as deleted is left out.)
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
     | while IFS= read -r -d '' file; do if [[ -e $file ]]; then printf '%s\0' "$file"; fi; done \
     | tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi
# The upstream tarball holds the same files, but debian/.
"$source_dir/tools/orig-tarball" "$work" >/dev/null
(cd "$tree" && dpkg-buildpackage -S -us -uc) >"$work/dpkg-buildpackage.log" 2>&1 \
  || { tail -40 "$work/dpkg-buildpackage.log" >&2; echo "FAIL: dpkg-buildpackage -S -us -uc" >&2; exit 1; }
for file in "orbiquil_$version.orig.tar.gz" "orbiquil_$package_version.dsc" \
    "orbiquil_$package_version.debian.tar.xz" "orbiquil_${package_version}_source.changes" \
    "orbiquil_${package_version}_source.buildinfo"; do
  [[ -f $work/$file ]] || { ls "$work" >&2; echo "FAIL: dpkg-buildpackage -S made no $file" >&2; exit 1; }
  cp "$work/$file" "$out/"
done
echo "$out/orbiquil_$package_version.dsc"
