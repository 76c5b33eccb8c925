#!/usr/bin/env bash
# Benchmark of the installation search (not a test): lays out about 20,000 folders on C: of a
# throwaway Wine prefix, then times SearchFolder against `cmd /c dir /s /b C:\Korvalinth.exe`.
#   tests/e2e/bench_search.sh [build dir (default build/bench-win)] [folders (default 19000)] [rounds (3)]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench-win}
folders=${2:-19000}
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j2 --target search_bench >/dev/null
source "$root/scripts/wine-session.sh"
wine_session_start
python3 - "$root/tests/e2e" "$folders" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import layout
layout.clear_drive()
layout.make_tree("C:\\Bench", int(sys.argv[2]))
layout.copy_program(__import__("os").devnull, "C:\\Bench\\d000\\e00\\Korvalinth.exe")
PY
echo "folders on C: $(find "$WINEPREFIX/drive_c" -type d | wc -l)"
wine "$build/tests/e2e/search_bench.exe" "${3:-3}"
