#!/usr/bin/env bash
# Installs the Debian packages the project needs, configures and builds; then runs SITELARK or the tests.
#   scripts/setup.sh run     build and start sitelark
#   scripts/setup.sh test    build and run every test
#   scripts/setup.sh build   build only
# WARNINGS_AS_ERRORS=ON makes every compiler warning fail the build (CI sets it); BUILD_JOBS=N
# limits the compile and test jobs (default: one per core).
set -euo pipefail

# The locks apt and dpkg take; another program (an automatic update, a second apt) may hold one.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
# How long to wait for them, in seconds.
lock_wait=${SETUP_LOCK_WAIT:-900}

# Prints the pid of another process holding one of the package locks (read from /proc/locks,
# which needs no privilege); prints nothing when none is held.
package_lock_holder() {
    local lock dev ino key holder
    for lock in "${package_locks[@]}"; do
        read -r dev ino < <(stat -L -c '%d %i' "$lock" 2>/dev/null) || continue
        key=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
        # "1: POSIX  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; waiting requests are marked "->".
        holder=$(awk -v key="$key" -v self="$$" '$2 != "->" && $6 == key && $5 != self { print $5; exit }' /proc/locks)
        if [ -n "$holder" ]; then
            echo "$holder"
            return 0
        fi
    done
}

# Waits, at most lock_wait seconds and saying so, until no other process holds a package lock.
wait_for_package_lock() {
    local holder waited=0
    holder=$(package_lock_holder)
    [ -z "$holder" ] && return 0
    echo "Another program (process $holder) is using the package manager; waiting up to $lock_wait s for it to finish..."
    while [ -n "$holder" ]; do
        if [ "$waited" -ge "$lock_wait" ]; then
            echo "The package manager is still in use by process $holder after $lock_wait s; try again once it has finished." >&2
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
        holder=$(package_lock_holder)
    done
    echo "The package manager is free again after $waited s."
}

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
    wait_for_package_lock
    # apt waits as well, should another program take the lock between the check and the call.
    local apt=(apt-get -o "DPkg::Lock::Timeout=$lock_wait")
    "${sudo[@]}" "${apt[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# Sourced (by the tests), the script only defines its functions.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

cd "$(dirname "$0")/.."
mode=${1:-build}
build_dir=${BUILD_DIR:-build}

install_packages
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSITELARK_WARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"

case "$mode" in
run) exec "$build_dir/bin/sitelark" ;;
test)
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$build_dir" --output-on-failure --parallel "${BUILD_JOBS:-$(nproc)}" --timeout 300
    ;;
build) ;;
*) echo "usage: $0 [run|test|build]" >&2; exit 2 ;;
esac
