#!/usr/bin/env bash
# The hardening build: clang with AddressSanitizer (leak checks on) and UndefinedBehaviorSanitizer,
# every finding fatal, in its own build folder beside the normal one; also builds the fuzz targets.
#   scripts/sanitize.sh test     build and run every test under the sanitizers
#   scripts/sanitize.sh build    build only (tests and fuzz targets)
#   scripts/sanitize.sh fuzz     build the fuzz targets only
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}
build_dir=${SANITIZE_BUILD_DIR:-build-asan}
# A bounded number of jobs: sanitized compiles are large and CI may have only 2 cores.
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6

source scripts/setup.sh
install_packages

source scripts/sanitizer-env.sh

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DSITELARK_SANITIZE=ON -DSITELARK_FUZZ=ON \
    -DSITELARK_BENCH=OFF >/dev/null

case "$mode" in
test)
    cmake --build "$build_dir" --parallel "$jobs"
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600
    ;;
build) cmake --build "$build_dir" --parallel "$jobs" ;;
fuzz)
    cmake --build "$build_dir" --parallel "$jobs" --target \
        fuzz_response fuzz_responsehead fuzz_settings fuzz_cipher fuzz_record fuzz_netrc \
        fuzz_lzexpand fuzz_smtp fuzz_tunnel fuzz_s3xml
    ;;
*) echo "usage: $0 [test|build|fuzz]" >&2; exit 2 ;;
esac
