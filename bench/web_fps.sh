#!/usr/bin/env bash
# The main scene's frame rate in headless Chromium (WebGL 2 on software GL) against the same
# frame natively offscreen (Mesa's software GL), both at 540x960 pixels and unpaced; prints the
# ratio. Needs build/ (scripts/build) and build-web/ (scripts/web --build).
#   bench/web_fps.sh [REPETITIONS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reps="${1:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp"
# Native: the time of 600 frames less that of 60 removes the start-up from the figure.
native_run() {
  local t0 t1
  t0=$(date +%s.%N)
  "$root/build/rollmerge" --headless --frames "$1" --screenshot "$tmp/shot.png" --prefs "$tmp/p.db" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
native=() web=()
# Interleaved: one native and one browser measure per repetition, medians of each.
for _ in $(seq "$reps"); do
  long=$(native_run 600)
  short=$(native_run 60)
  native+=("$(echo "540 / ($long - $short)" | bc -l)")
  web+=("$(node "$root/tools/web/fps.mjs" "$root/build-web" 5 1 | sed 's/.*"web_fps":\([0-9.]*\).*/\1/')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
native_fps=$(median "${native[@]}")
web_fps=$(median "${web[@]}")
printf '{"native_offscreen_fps":%.1f,"web_fps":%.1f,"web_over_native":%.3f}\n' \
  "$native_fps" "$web_fps" "$(echo "$web_fps / $native_fps" | bc -l)"
