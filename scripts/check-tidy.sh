#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the application's and the engine's own
# C++ sources (their headers through HeaderFilterRegex), from a build's compilation database;
# any finding fails the run. Usage: scripts/check-tidy.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cd "$top"
[ -f "$build/compile_commands.json" ] || { echo "tidy: no compile_commands.json in $build" >&2; exit 2; }
mapfile -t files < <(git ls-files 'app/*.cpp' 'core/*.cpp' 'content/*.cpp' 'engine/*.cpp' \
    'profile/*.cpp' 'radio/*.cpp' 'ui/*.cpp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Two files at a time; each prints its findings, and the first failure does not hide the others.
if ! printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
        >"$log" 2>&1; then
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated|^Suppressed|^Use -header-filter|^Use -system-headers' "$log" >&2 || true
    echo "tidy: findings in the sources above" >&2
    exit 1
fi
echo "tidy: ${#files[@]} files clean"
