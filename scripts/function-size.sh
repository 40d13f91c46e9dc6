#!/usr/bin/env bash
# Lists every function of ours over 60 lines (clang-tidy's readability-function-size) in the
# sources of a configured build, tests, benches and, in a build with SITELARK_FUZZ, the fuzz
# targets; generated code (moc, uic, rcc) is left out. Exits 1 when there is one.
#   scripts/function-size.sh [BUILD_DIR]      (default build; build-asan covers the fuzz targets)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
root=$(pwd)
[ -f "$build_dir/compile_commands.json" ] || {
    echo "no $build_dir/compile_commands.json: configure the build first" >&2
    exit 2
}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
config='{Checks: "-*,readability-function-size", CheckOptions: [{key: readability-function-size.LineThreshold, value: 60}]}'
# GoogleTest's TEST bodies are declared inside its macros, in a system header: only
# --system-headers lets their size through; the grep keeps the findings in our own files.
python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1])):
    if not entry["file"].startswith(sys.argv[2] + "/build"):
        print(entry["file"])
' "$build_dir/compile_commands.json" "$root" | sort -u |
    xargs -P "$jobs" -n 4 clang-tidy-14 -p "$build_dir" --quiet --config="$config" \
        --header-filter='.*' --system-headers 2>/dev/null |
    grep -E "^$root/[^ ]*: warning: function .* exceeds recommended size" |
    grep -v "^$root/build" | sort -u >"$build_dir/function-size.txt" || true
if [ -s "$build_dir/function-size.txt" ]; then
    cat "$build_dir/function-size.txt"
    exit 1
fi
echo "no function over 60 lines"
