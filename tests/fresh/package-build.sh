#!/usr/bin/env bash
# Run on a freshly made machine (tools/fresh-machine): the README's package build. What the build
# needs installed as the README says (apt-get build-dep ./), with lintian and man-db for the checks,
# then tests/package/check-package.sh: the package built by dpkg-buildpackage, linted, installed,
# run and removed.
#   tools/fresh-machine . tests/fresh/package-build.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get build-dep -y -qq ./ >/dev/null
apt-get install -y -qq --no-install-recommends lintian man-db >/dev/null
tests/package/check-package.sh
