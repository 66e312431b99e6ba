#!/usr/bin/env bash
# Screenshots of the colour extraction window under Xvfb, with the
# generated two-colour label as its sample:
#   tests/ui/colour/screenshot.sh BUILD_DIR OUT_DIR [colour_window options]
# writes OUT_DIR/colour-window.png (the X server's view) and
# OUT_DIR/colour-window-grab.png (the window as Qt draws it).
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
rm -f "$out/colour-window.png" "$out/colour-window-grab.png"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/bin/libTCX_x64.so" "$work/"
Xvfb -displayfd 3 -screen 0 1280x860x24 -nolisten tcp -noreset 3>"$work/display" &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export ASAN_OPTIONS=detect_leaks=0 XDG_RUNTIME_DIR="$work"
"$build/tests/colour_window" --program-dir "$work" --sample-label "$work/label.png" \
  --screenshot "$out/colour-window-grab.png" "${@:3}" &
window=$!
pids+=("$window")
# The program grabs itself once the preview is drawn and stays 1.5 s more,
# in which the X server's view is taken.
for _ in $(seq 1 600); do
  [ -s "$out/colour-window-grab.png" ] && break
  sleep 0.05
done
sleep 0.2
import -window root "$out/colour-window.png" 2>/dev/null || true
wait "$window"
cp "$work/label.png" "$out/sample-label.png"
echo "written: $out/colour-window.png $out/colour-window-grab.png $out/sample-label.png"
