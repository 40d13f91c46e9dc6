#!/usr/bin/env bash
# Installs the Debian packages the project needs, configures and builds; then runs SITELARK or the tests.
#   scripts/setup.sh run     build and start sitelark
#   scripts/setup.sh test    build and run every test
#   scripts/setup.sh build   build only
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-build}
build_dir=${BUILD_DIR:-build}

install_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' debian-packages.txt | grep -v '^\s*$')
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_packages
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)"

case "$mode" in
run) exec "$build_dir/bin/sitelark" ;;
test)
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
    ;;
build) ;;
*) echo "usage: $0 [run|test|build]" >&2; exit 2 ;;
esac
