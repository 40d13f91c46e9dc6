#!/usr/bin/env bash
# A throwaway S3 store for the tests: a one-node Ceph cluster (one monitor, one OSD keeping its
# objects in memory) and its RADOS Gateway on 127.0.0.1, with cephx and no systemd, everything
# (configuration, keyring, monitor store, logs, sockets, pid files) in a folder of its own.
#   rgwpeer.sh start DIR RGW_PORT MON_PORT [OWNER_PID]
#       DIR must be absent or empty. Prints, once a signed request has been accepted:
#         S3_ENDPOINT=http://127.0.0.1:RGW_PORT  S3_ACCESS_KEY=...  S3_SECRET_KEY=...  S3_REGION=...
#       (fresh random keys each start, the secret with '/' and '+' as real ones have). With
#       OWNER_PID, the cluster is stopped when that process ends, should it not stop it itself.
#   rgwpeer.sh stop DIR
#       Kills each daemon of DIR by its pid, waits until they are gone, removes DIR.
# RGW_START_TIMEOUT (default 60) bounds the wait for the gateway; RGW_MEMSTORE_BYTES (default 1 GiB)
# the memory the OSD keeps its objects in (the bench's large site needs more).
set -Eeuo pipefail

script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

# Succeeds while one of the pids is a live process (a zombie is not).
any_alive() {
    local pid state
    for pid in "$@"; do
        state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || continue
        [ -n "$state" ] && [ "$state" != Z ] && return 0
    done
    return 1
}

# The daemons of a data folder are thrown away with it: KILL, no orderly shutdown to wait for.
stop_cluster() {
    local dir=$1 name pid pids=() i
    for name in client.rgw osd.0 mon.a; do
        [ -s "$dir/run/$name.pid" ] || continue
        pid=$(cat "$dir/run/$name.pid")
        # Only a daemon started for this folder: its command line names its configuration.
        if grep -qF -- "$dir/ceph.conf" "/proc/$pid/cmdline" 2>/dev/null; then
            pids+=("$pid")
        fi
    done
    if [ ${#pids[@]} -gt 0 ]; then
        kill -KILL "${pids[@]}" 2>/dev/null || true
        for ((i = 0; i < 100; i++)); do any_alive "${pids[@]}" || break; sleep 0.05; done
    fi
    # The owner's watch with its tail (a session of their own), unless this is the watch stopping
    # the cluster.
    pid=$(cat "$dir/run/watch.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && [ "$pid" != "$$" ] && grep -qF -- "$dir" "/proc/$pid/cmdline" 2>/dev/null; then
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}

now() { date +%s%N; }

# Starts a daemon in the foreground (-f) in a session of its own, its output in its log; the
# daemon writes the same pid into DIR/run/NAME.pid itself.
launch() {
    local name=$1
    shift
    setsid "$@" -f </dev/null >>"$dir/log/$name.stderr" 2>&1 &
    last_pid=$!
    echo "$last_pid" >"$dir/run/$name.pid"
}

write_config() {
    cat >"$dir/ceph.conf" <<EOF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$mon_port
mon initial members = a
public addr = 127.0.0.1
ms bind msgr1 = false
keyring = $dir/keyring
run dir = $dir/run
admin socket = $dir/run/\$name.asok
pid file = $dir/run/\$name.pid
log file = $dir/log/\$name.log
mon cluster log file = $dir/log/cluster.log
crash dir = $dir/crash
log to stderr = false
err to stderr = true
client mount timeout = 30
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon warn on pool no redundancy = false
mon warn on insecure global id reclaim allowed = false
mon data avail warn = 1
mon data avail crit = 1
# The gateway makes its pools in many small steps: a round of agreement every 0.1 s instead of
# every second brings its start from 12 s to 2.
paxos propose interval = 0.1

[mon]
mon data = $dir/mon.\$id

[osd]
osd data = $dir/osd.\$id
osd objectstore = memstore
memstore device bytes = ${RGW_MEMSTORE_BYTES:-1073741824}

[client.rgw]
rgw data = $dir/rgw
rgw frontends = beast endpoint=127.0.0.1:$rgw_port
rgw thread pool size = 64
EOF
}

# One keyring for every entity; the monitor's first start takes in all of it, capabilities too.
# The gateway cannot log in without cephx.
make_keys() {
    local k=$dir/keyring
    ceph-authtool --create-keyring "$k" --gen-key -n mon. --cap mon 'allow *' >/dev/null
    ceph-authtool "$k" --gen-key -n client.admin --cap mon 'allow *' --cap osd 'allow *' \
        --cap mgr 'allow *' >/dev/null
    ceph-authtool "$k" --gen-key -n osd.0 --cap mon 'allow profile osd' --cap osd 'allow *' \
        --cap mgr 'allow profile osd' >/dev/null
    ceph-authtool "$k" --gen-key -n client.rgw --cap mon 'allow rw' --cap osd 'allow rwx' \
        --cap mgr 'allow rw' >/dev/null
}

start_daemons() {
    local osd_uuid osd_id
    monmaptool --create --clobber --fsid "$fsid" --addv a "[v2:127.0.0.1:$mon_port]" \
        "$dir/monmap" >/dev/null
    ceph-mon -c "$dir/ceph.conf" -i a --mkfs --monmap "$dir/monmap" --keyring "$dir/keyring"
    launch mon.a ceph-mon -c "$dir/ceph.conf" -i a
    osd_uuid=$(cat /proc/sys/kernel/random/uuid)
    osd_id=$(ceph -c "$dir/ceph.conf" osd new "$osd_uuid")
    [ "$osd_id" = 0 ] || fail "the new OSD is number '$osd_id', not 0"
    ceph-osd -c "$dir/ceph.conf" -i 0 --mkfs --osd-uuid "$osd_uuid" 2>>"$dir/log/osd.0.stderr"
    launch osd.0 ceph-osd -c "$dir/ceph.conf" -i 0
    launch client.rgw radosgw -c "$dir/ceph.conf" -n client.rgw
    rgw_pid=$last_pid
}

# Whether process $1 itself listens on 127.0.0.1:$2. The port was only free when it was picked:
# another test's server may hold it now, and a probe must not take that server's connection.
listens() {
    local pid=$1 address inode
    address=$(printf '0100007F:%04X' "$2")
    for inode in $(awk -v address="$address" '$2 == address && $4 == "0A" { print $10 }' /proc/net/tcp); do
        ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "socket:[$inode]" && return 0
    done
    return 1
}

wait_for_gateway() {
    local deadline=$(($(date +%s) + ${RGW_START_TIMEOUT:-60}))
    until listens "$rgw_pid" "$rgw_port" && curl -sf -m 2 -o /dev/null "http://127.0.0.1:$rgw_port/"; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "the gateway does not answer"
        any_alive "$rgw_pid" || fail "radosgw ended"
        sleep 0.1
    done
}

# A user with fresh keys, and the proof that the gateway takes a request signed with them.
# curl's --aws-sigv4 does not send x-amz-content-sha256, without which RGW refuses the signature.
make_user() {
    local empty=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 code
    access_key=AK$(openssl rand -hex 9 | tr a-f A-F)
    secret_key=$(openssl rand -base64 27)/+$(openssl rand -hex 1)
    radosgw-admin -c "$dir/ceph.conf" user create --uid=test --display-name=Test \
        --access-key="$access_key" --secret="$secret_key" >/dev/null
    code=$(curl -s -o /dev/null -w '%{http_code}' --aws-sigv4 "aws:amz:us-east-1:s3" \
        --user "$access_key:$secret_key" -H "x-amz-content-sha256: $empty" \
        "http://127.0.0.1:$rgw_port/")
    [ "$code" = 200 ] || fail "a signed request got HTTP $code"
}

# Stops the cluster once the owner has ended, from a session of its own that holds no pipe.
watch_owner() {
    setsid bash -c 'tail --pid="$1" -f /dev/null; exec "$2" stop "$3"' watch "$1" "$script" \
        "$dir" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/run/watch.pid"
}

# On a failure: the logs' last lines, everything stopped, DIR removed.
fail() {
    local f
    echo "rgwpeer.sh: $*" >&2
    for f in "$dir"/log/*; do
        if [ -f "$f" ]; then
            echo "--- $f" >&2
            tail -n 5 "$f" >&2
        fi
    done
    stop_cluster "$dir"
    exit 1
}

start() {
    dir=$1 rgw_port=$2 mon_port=$3
    local owner=${4:-} t0
    t0=$(now)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ -z "$(ls -A "$dir")" ] || { echo "rgwpeer.sh: $dir is not empty" >&2; exit 2; }
    trap 'fail "a command failed (line $LINENO)"' ERR
    trap 'fail "interrupted"' INT TERM
    mkdir -p "$dir"/{run,log,crash,mon.a,osd.0,rgw}
    [ -z "$owner" ] || watch_owner "$owner"
    fsid=$(cat /proc/sys/kernel/random/uuid)
    write_config
    make_keys
    start_daemons
    wait_for_gateway
    make_user
    trap - ERR INT TERM
    echo "S3_ENDPOINT=http://127.0.0.1:$rgw_port"
    echo "S3_ACCESS_KEY=$access_key"
    echo "S3_SECRET_KEY=$secret_key"
    echo "S3_REGION=us-east-1"
    echo "rgwpeer.sh: started in $((($(now) - t0) / 1000000)) ms" >&2
}

case "${1:-}" in
start)
    [ $# -ge 4 ] || { echo "usage: $0 start DIR RGW_PORT MON_PORT [OWNER_PID]" >&2; exit 2; }
    start "${@:2}"
    ;;
stop)
    [ $# -eq 2 ] || { echo "usage: $0 stop DIR" >&2; exit 2; }
    [ -d "$2" ] || exit 0
    stop_cluster "$(cd "$2" && pwd)"
    ;;
*)
    echo "usage: $0 start DIR RGW_PORT MON_PORT [OWNER_PID] | stop DIR" >&2
    exit 2
    ;;
esac
