#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/deps.sh"
neb_install_deps build test
neb_build "$top"
cd "$top/build"
ctest --output-on-failure --timeout 300
