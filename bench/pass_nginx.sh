#!/bin/bash
# A pass through the real main window on Xvfb with a window manager, against Debian's nginx on a
# free 127.0.0.1 port, beside a bare libcurl loop over the same pages; then the window thread's
# answer times during a two-chain pass into a results box of a million lines. Installs nothing:
# see bench/README.md for the packages.
#
#   bench/pass_nginx.sh [BUILD_DIR] [PAGES] [ROUNDS]     defaults: build 3000 3
set -euo pipefail
# shellcheck source=bench/nginx.sh
source "$(dirname "$0")/nginx.sh"

build=$(cd "${1:-build}" && pwd)
pages=${2:-3000}
rounds=${3:-3}
bench=$build/bench/tq_bench_nginx
scale=$build/bench/tq_bench_scale
PATH=$PATH:/usr/sbin

for tool in nginx Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "missing $tool: see bench/README.md" >&2; exit 1; }
done
for exe in "$bench" "$scale"; do
    [ -x "$exe" ] || { echo "missing $exe: build with -DTQ_BENCH=ON" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
"$bench" pages "$work/www" "$pages"
# nginx's workers run as another user and must read the pages.
chmod -R a+rX "$work"

port=$("$bench" freeport)
start_nginx "$work" "$port"
pids+=("$nginx_pid")

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# The server's worker processes, whose CPU time the benchmark reports beside its own.
TQ_SERVER_PIDS=$(pgrep -P "${pids[0]}" | tr '\n' ' ')
export TQ_SERVER_PIDS
export QT_QPA_PLATFORM=xcb
echo "== a pass against nginx through the main window"
"$bench" run "http://127.0.0.1:$port" "$pages" "$rounds"
echo "== the window thread during a two-chain pass at full speed"
[ -n "${TQ_SKIP_SCALE:-}" ] || "$scale" responsive 100000
