#!/bin/bash
# tessmoorquarvel-check against Debian's nginx on a free 127.0.0.1 port, beside a bare libcurl
# loop over the same pages (in one thread beside --jobs 1, in eight beside --jobs 8) and the
# program's Fetcher in the same loop (what the fetch alone adds); rounds interleaved, medians.
# Twice: pages served at once (the machine's CPU is the limit), and pages that each wait DELAY ms
# before nginx serves them, as a distant server makes a check wait. Then the peak resident memory
# of runs over a list of BIG addresses of the same server.
#
#   bench/cli_nginx.sh [BUILD_DIR] [PAGES] [ROUNDS] [BIG] [DELAY]
#   defaults:           build       3000    3        100000 10
#
# Needs nginx-light (nginx with its echo module, which makes the wait), GNU time and bc; configure
# with -DTQ_BENCH=ON and build tessmoorquarvel-check and tq_bench_cli. Installs nothing and
# touches nothing outside a temporary folder.
set -euo pipefail
# shellcheck source=bench/nginx.sh
source "$(dirname "$0")/nginx.sh"

build=$(cd "${1:-build}" && pwd)
pages=${2:-3000}
rounds=${3:-3}
big=${4:-100000}
delay=${5:-10}
check=$build/src/tessmoorquarvel-check
helper=$build/bench/tq_bench_cli
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so
PATH=$PATH:/usr/sbin

command -v nginx >/dev/null || { echo "missing nginx (apt-get install nginx-light)" >&2; exit 1; }
[ -f "$echo_module" ] || { echo "missing $echo_module (nginx-light)" >&2; exit 1; }
for tool in /usr/bin/time bc; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install time bc)" >&2; exit 1; }
done
for exe in "$check" "$helper"; do
    [ -x "$exe" ] || { echo "missing $exe: build with -DTQ_BENCH=ON" >&2; exit 1; }
done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

work=$(mktemp -d)
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
"$helper" pages "$work/www" "$pages"
# nginx's workers run as another user and must read the pages.
chmod -R a+rX "$work"
feature=$work/www/feature

# Serves the pages on a fresh port, each after a wait of $1 ms; sets $base.
serve() {
    local wait_ms=$1 port location
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid"
        wait "$nginx_pid" 2>/dev/null || true
    fi
    port=$("$helper" freeport)
    location=
    if [ "$wait_ms" -gt 0 ]; then
        location="location / { echo_sleep $(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)));
            echo_exec @page; }
        location @page { }"
    fi
    start_nginx "$work" "$port" "$location"
    base=http://127.0.0.1:$port
}

# Wall time of one run of the twin in seconds (`--format` FORMAT, lines by default); its output
# checked: every even page carries the feature, every odd one not.
twin() {
    local jobs=$1 format=${2:-lines} start end status=0 present=$'\xE5\xAD\x98\xE5\x9C\xA8'
    [ "$format" = json ] && present='"verdict":"present"'
    start=$(date +%s.%N)
    "$check" --list "$work/list.txt" --feature-file "$feature" --jobs "$jobs" --format "$format" \
        >"$work/out.txt" 2>"$work/err.txt" || status=$?
    end=$(date +%s.%N)
    [ "$status" -eq 1 ] || { echo "twin exited $status: $(cat "$work/err.txt")" >&2; exit 1; }
    [ "$(grep -c "$present" "$work/out.txt")" -eq $(((pages + 1) / 2)) ] &&
        [ "$(wc -l <"$work/out.txt")" -eq "$pages" ] ||
        { echo "twin printed other results than the pages hold" >&2; exit 1; }
    echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
    local title=$1
    "$helper" list "$base" "$pages" "$pages" "$work/list.txt"
    : >"$work/bare1"
    : >"$work/fetcher1"
    : >"$work/j1"
    : >"$work/j1json"
    : >"$work/j1jsonratio"
    : >"$work/bare8"
    : >"$work/j8"
    "$helper" bare "$work/list.txt" 8 >/dev/null 2>&1  # warms the page cache
    for r in $(seq "$rounds"); do
        "$helper" bare "$work/list.txt" 1 2>/dev/null >>"$work/bare1"
        "$helper" fetcher "$work/list.txt" 1 2>/dev/null >>"$work/fetcher1"
        twin 1 >>"$work/j1"
        twin 1 json >>"$work/j1json"
        "$helper" bare "$work/list.txt" 8 2>/dev/null >>"$work/bare8"
        twin 8 >>"$work/j8"
        printf 'round %d: bare %.3f s, Fetcher %.3f s, --jobs 1 %.3f s (json %.3f s), bare x8 %.3f s, --jobs 8 %.3f s\n' \
            "$r" "$(tail -1 "$work/bare1")" "$(tail -1 "$work/fetcher1")" "$(tail -1 "$work/j1")" \
            "$(tail -1 "$work/j1json")" "$(tail -1 "$work/bare8")" "$(tail -1 "$work/j8")"
        echo "$(tail -1 "$work/j1json") / $(tail -1 "$work/bare1")" | bc -l >>"$work/j1jsonratio"
    done
    local b1 f1 j1 jj b8 j8
    b1=$(median <"$work/bare1")
    jj=$(median <"$work/j1json")
    f1=$(median <"$work/fetcher1")
    j1=$(median <"$work/j1")
    b8=$(median <"$work/bare8")
    j8=$(median <"$work/j8")
    printf '== %s: %d pages, medians of %d interleaved rounds\n' "$title" "$pages" "$rounds"
    printf 'bare libcurl loop     %8.3f s  %8.1f pages/s\n' "$b1" "$(echo "$pages / $b1" | bc -l)"
    printf 'Fetcher loop          %8.3f s  %8.1f pages/s  %.3fx the bare loop\n' "$f1" \
        "$(echo "$pages / $f1" | bc -l)" "$(echo "$f1 / $b1" | bc -l)"
    printf -- '--jobs 1              %8.3f s  %8.1f pages/s  %.3fx the bare loop\n' "$j1" \
        "$(echo "$pages / $j1" | bc -l)" "$(echo "$j1 / $b1" | bc -l)"
    printf -- '--jobs 1 --format json %6.3f s  %8.1f pages/s  %.3fx the bare loop (median of the rounds: %.3fx)\n' \
        "$jj" "$(echo "$pages / $jj" | bc -l)" "$(echo "$jj / $b1" | bc -l)" \
        "$(median <"$work/j1jsonratio")"
    printf 'bare loop, 8 threads  %8.3f s  %8.1f pages/s\n' "$b8" "$(echo "$pages / $b8" | bc -l)"
    printf -- '--jobs 8              %8.3f s  %8.1f pages/s  %.2fx faster than --jobs 1\n' "$j8" \
        "$(echo "$pages / $j8" | bc -l)" "$(echo "$j1 / $j8" | bc -l)"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
serve 0
measure "pages served at once"
if [ "$delay" -gt 0 ]; then
    serve "$delay"
    measure "pages served after $delay ms"
fi

serve 0
"$helper" list "$base" "$pages" "$big" "$work/big.txt"
rss() {
    local title=$1
    shift
    /usr/bin/time -v "$check" --list "$work/big.txt" --feature-file "$feature" "$@" \
        >/dev/null 2>"$work/time.txt" || true
    local kb wall
    kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time.txt")
    printf '%d addresses, %s: peak RSS %.1f MiB, wall %s\n' "$big" "$title" \
        "$(echo "$kb / 1024" | bc -l)" "$wall"
}
echo "== resident memory, every address at the local nginx (pages served at once)"
rss "--jobs 1" --jobs 1
rss "--jobs 8" --jobs 8
rss "--jobs 8 --format json" --jobs 8 --format json
rss "--jobs 8 --state (first run)" --jobs 8 --state "$work/state.json" --changes
rss "--jobs 8 --state (rerun)" --jobs 8 --state "$work/state.json" --changes
