#!/usr/bin/env bash
# Runs each fuzz target for a given number of inputs, starting from its seeds in fuzz/corpus/,
# and prints how it went and its peak memory. Builds the targets first (scripts/sanitize.sh).
#   scripts/fuzz.sh RUNS [TARGET ...]     (default: all of them)
# with the targets response, responsehead, settings, cipher, record, netrc, lzexpand, smtp, tunnel
# and s3xml.
# FUZZ_JOBS=N shares the inputs among N processes fuzzing one corpus (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:?usage: $0 RUNS [TARGET ...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(response responsehead settings cipher record netrc lzexpand smtp tunnel s3xml)
build_dir=${SANITIZE_BUILD_DIR:-build-asan}
jobs=${FUZZ_JOBS:-1}

bash scripts/sanitize.sh fuzz >/dev/null
source scripts/sanitizer-env.sh

# The largest input worth trying: a settings file or a response of a few pieces, a stored text,
# a record of a few dozen lines, a small compressed file, a conversation's replies, a
# proxy's answer, a listing page of a few dozen objects.
declare -A max_len=([response]=8192 [responsehead]=8192 [settings]=4096 [cipher]=300 [record]=8192 [netrc]=4096 [lzexpand]=8192 [smtp]=4096 [tunnel]=2048
    [s3xml]=8192)

# The figure a libFuzzer log ends with, for one statistic.
stat() { grep -o "stat::$1: *[0-9]*" "$2" | grep -o '[0-9]*$' | tail -n 1 || true; }

failed=0
for target in "${targets[@]}"; do
    program=$build_dir/fuzz/fuzz_$target
    [ -x "$program" ] || { echo "no fuzz target $target" >&2; exit 2; }
    # New inputs go to a scratch corpus: the seeds kept in the repository stay as they are.
    scratch=$(mktemp -d)
    start=$(date +%s)
    pids=()
    for ((job = 0; job < jobs; job++)); do
        share=$(((runs + jobs - 1 - job) / jobs))
        "$program" -runs="$share" -max_len="${max_len[$target]}" -print_final_stats=1 \
            -artifact_prefix="$build_dir/fuzz/$target-" "$scratch" "fuzz/corpus/$target" \
            >"$build_dir/fuzz/$target.$job.log" 2>&1 &
        pids+=($!)
    done
    result=clean
    for pid in "${pids[@]}"; do
        wait "$pid" || result=FAILED
    done
    rm -rf "$scratch"
    executed=0
    peak=0
    for ((job = 0; job < jobs; job++)); do
        log=$build_dir/fuzz/$target.$job.log
        job_runs=$(stat number_of_executed_units "$log")
        executed=$((executed + ${job_runs:-0}))
        job_peak=$(stat peak_rss_mb "$log")
        [ "${job_peak:-0}" -gt "$peak" ] && peak=$job_peak
        if ! grep -q '^Done [0-9]* runs' "$log"; then
            result=FAILED
            grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -n 20 >&2 || true
        fi
    done
    [ "$result" = clean ] || failed=1
    echo "fuzz_$target: $result, $executed inputs in $(($(date +%s) - start)) s with $jobs process(es), peak memory $peak MB per process (logs: $build_dir/fuzz/$target.*.log)"
done
exit $failed
