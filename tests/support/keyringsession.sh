#!/bin/sh
# Runs a test program against a GNOME Keyring of its own, never the user's: HOME and the XDG
# folders in a fresh temporary folder, a D-Bus session bus of its own (dbus-run-session), and the
# login keyring made and unlocked with a test password given on standard input.
#   sh tests/support/keyringsession.sh PROGRAM [ARGUMENT...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/sitelark-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
# The test programs check this before they touch a keyring.
export SITELARK_KEYRING_HOME="$home"
unset DBUS_SESSION_BUS_ADDRESS
status=0
dbus-run-session -- sh -c '
    printf %s sitelark-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' keyringsession "$@" || status=$?
exit $status
