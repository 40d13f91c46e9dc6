#!/usr/bin/env bash
# Installs the Debian packages the project needs, configures and builds; then runs SITELARK or the tests.
#   scripts/setup.sh run     install what building and running needs, build sitelark and the
#                            installer's medium, and start sitelark
#   scripts/setup.sh test    install everything, build everything and run every test
#   scripts/setup.sh build   install everything and build everything
#   scripts/setup.sh package install what building the Debian package needs, build sitelark and
#                            pack build/sitelark_VERSION_ARCH.deb
# WARNINGS_AS_ERRORS=ON makes every compiler warning fail the build (CI sets it); BUILD_JOBS=N
# limits the compile and test jobs (default: one per core); BUILD_DIR the build folder (build).
set -euo pipefail

# The package list, in sections [run], [package] and [test].
packages_file=$(dirname "${BASH_SOURCE[0]}")/../debian-packages.txt
# The locks apt and dpkg take; another program (an automatic update, a second apt) may hold one.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
# How long to wait for them, in seconds.
lock_wait=${SETUP_LOCK_WAIT:-900}
# Asked by every package's maintainer scripts before they start a service; ours refuses.
policy_rc_d=/usr/sbin/policy-rc.d
policy_rc_d_mark='# Written by the SITELARK set-up script while it installs packages.'
# Present while systemd runs the machine (not in a container or a chroot).
systemd_run_dir=/run/systemd/system
# Where the System V init scripts and their run-level links are.
init_root=/etc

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

# Prints the packages a mode needs: run the [run] section, package [run] and [package], test (and
# build) every section.
listed_packages() {
    awk -v mode="$1" -v file="$packages_file" '
        /^[[:space:]]*(#|$)/ { next }
        /^\[.*\][[:space:]]*$/ {
            sub(/[[:space:]]*$/, "")
            section = substr($0, 2, length($0) - 2)
            if (section != "run" && section != "package" && section != "test") {
                printf "%s:%d: unknown section [%s] (the sections are [run], [package] and [test])\n", file, FNR, section > "/dev/stderr"
                exit 2
            }
            next
        }
        section == "" {
            printf "%s:%d: %s comes before any [run], [package] or [test] section\n", file, FNR, $1 > "/dev/stderr"
            exit 2
        }
        section == "run" || section == mode || mode == "test" { print $1 }
    ' "$packages_file"
}

# Prints every installed package, sorted, one a line.
installed_packages() {
    dpkg-query -W -f='${Status} ${Package}\n' | awk '$3 == "installed" { print $4 }' | sort -u
}

# Prints the services (systemd units and System V scripts) the named packages brought. Targets
# count: Ceph's packages enable ceph.target and ceph-mon.target, which start every daemon of the
# machine's cluster at boot.
services_of() {
    [ $# -gt 0 ] || return 0
    dpkg-query -L "$@" 2>/dev/null |
        sed -n -E 's#^(/usr)?/lib/systemd/system/([^/@]+\.(service|socket|target))$#\2#p
                   s#^/etc/init\.d/([^/]+)$#\1.service#p' | sort -u
}

# The command prefix that runs a command as root: empty as root, sudo otherwise.
as_root=()

# Keeps services from starting while packages install: a policy-rc.d that refuses every start,
# unless the machine has one of its own (a container's), which stays as it is.
refuse_service_starts() {
    if [ -e "$policy_rc_d" ] && ! grep -qxF "$policy_rc_d_mark" "$policy_rc_d"; then
        return 0
    fi
    printf '#!/bin/sh\n%s\nexit 101\n' "$policy_rc_d_mark" | "${as_root[@]}" tee "$policy_rc_d" >/dev/null
    "${as_root[@]}" chmod 0755 "$policy_rc_d"
}

# Removes the policy-rc.d that refuse_service_starts wrote, never the machine's own.
allow_service_starts() {
    if [ -e "$policy_rc_d" ] && grep -qxF "$policy_rc_d_mark" "$policy_rc_d"; then
        "${as_root[@]}" rm -f "$policy_rc_d"
    fi
}

# Succeeds when service $1 (a unit name) starts at boot.
service_enabled() {
    if command -v systemctl >/dev/null; then
        [ "$(systemctl is-enabled "$1" 2>/dev/null)" = enabled ]
    else
        compgen -G "$init_root/rc[2345].d/S??${1%.service}" >/dev/null
    fi
}

# Disables service $1 and stops it should it run; says so when it cannot.
disable_service() {
    local name=${1%.service}
    if [ -d "$systemd_run_dir" ]; then
        "${as_root[@]}" systemctl --quiet disable --now "$1" && return 0
    else
        if command -v systemctl >/dev/null; then
            "${as_root[@]}" systemctl --quiet disable "$1"
        else
            "${as_root[@]}" update-rc.d "$name" disable
        fi && {
            # Without systemd nothing started, unless a policy of the machine's own let it.
            [ ! -x "$init_root/init.d/$name" ] || "${as_root[@]}" invoke-rc.d --quiet "$name" stop || true
            return 0
        }
    fi
    echo "Could not disable the service $1; the tests do not need it: systemctl disable --now $1" >&2
    return 1
}

# Disables and stops the enabled services of the packages installed since the list in file $1:
# the tests start their own servers, and a fresh machine should not be left serving. A service of
# a package that was there before is left as the user had it.
disable_new_services() {
    local new unit stopped=()
    mapfile -t new < <(installed_packages | comm -13 "$1" -)
    for unit in $(services_of "${new[@]}"); do
        service_enabled "$unit" || continue
        disable_service "$unit" && stopped+=("$unit")
    done
    [ ${#stopped[@]} -eq 0 ] || echo "Left disabled and stopped (the tests start their own): ${stopped[*]}"
}

# Installs what mode $1 (run, package or test, the default) needs and is not installed yet; as
# root, through sudo, or, with neither, prints the command for root to run and fails.
install_packages() {
    local wanted missing=()
    wanted=$(listed_packages "${1:-test}")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Some Debian packages are missing, and installing them needs root (there is no sudo here)." >&2
            echo "Run this as root, then run this script again:" >&2
            echo "apt-get install --no-install-recommends ${missing[*]}" >&2
            return 1
        fi
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    wait_for_package_lock
    # apt waits as well, should another program take the lock between the check and the call.
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$lock_wait")
    "${as_root[@]}" "${apt[@]}" update -qq
    local before status=0
    before=$(mktemp)
    installed_packages >"$before"
    trap allow_service_starts EXIT
    trap 'allow_service_starts; exit 130' INT TERM
    refuse_service_starts
    "${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" || status=$?
    allow_service_starts
    trap - EXIT INT TERM
    disable_new_services "$before" || true
    rm -f "$before"
    if [ "$status" -ne 0 ]; then
        echo "Installing the Debian packages failed (apt-get's message is above)." >&2
        return "$status"
    fi
}

# Sourced (by the tests), the script only defines its functions.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

mode=${1:-build}
case "$mode" in
run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "sitelark needs an X display and DISPLAY is not set: run it in a desktop session, or on a virtual one (Xvfb :1 & DISPLAY=:1 bash scripts/setup.sh run)." >&2
        exit 1
    fi
    ;;
test | build | package) ;;
*) echo "usage: $0 [run|test|build|package]" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
jobs=${BUILD_JOBS:-$(nproc)}

options=(-DSITELARK_WARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}")
if [ "$mode" = run ] || [ "$mode" = package ]; then
    install_packages "$mode"
    # A fresh build folder gets no tests or benches; one that has them keeps them, unbuilt.
    [ -f "$build_dir/CMakeCache.txt" ] || options+=(-DSITELARK_TESTS=OFF -DSITELARK_BENCH=OFF)
    if [ "$mode" = run ]; then
        targets=(--target sitelark medium)
    else
        targets=(--target sitelark package_files)
    fi
else
    install_packages test
    options+=(-DSITELARK_TESTS=ON -DSITELARK_BENCH=ON)
    targets=()
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build_dir" --parallel "$jobs" "${targets[@]}"

case "$mode" in
run) exec "$build_dir/bin/sitelark" ;;
package)
    cpack --config "$build_dir/CPackConfig.cmake"
    deb=$(ls -t "$build_dir"/sitelark_*.deb | head -n 1)
    sudo=$([ "$(id -u)" -eq 0 ] || echo "sudo ")
    echo "Install it with: ${sudo}apt install $(realpath "$deb")"
    ;;
test)
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300
    ;;
esac
