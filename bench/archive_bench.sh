#!/usr/bin/env bash
# Reads every entry of a large tar.gz and zip (a real PHP application tree) with our archive
# readers and compares the time with tar and unzip writing the same data to /dev/null.
#   bench/archive_bench.sh [BUILD_DIR]      (default: build)
# The tree comes from Debian's wordpress package, unpacked without installing it; it is kept
# in $BENCH_CACHE (default /tmp/archive-bench) between runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cache=${BENCH_CACHE:-/tmp/archive-bench}
tool=$build/bin/archive_bench

cmake --build "$build" --target archive_bench >/dev/null
mkdir -p "$cache"
cd "$cache"
if [ ! -d tree/usr/share/wordpress ]; then
    rm -rf tree ./*.deb
    apt-get download wordpress >/dev/null 2>&1 || { echo "apt-get download wordpress failed (run apt-get update first?)" >&2; exit 1; }
    dpkg-deb -x wordpress_*.deb tree
    find tree -xtype l -delete  # dangling links into packages that are not installed
fi
if [ ! -f app.tar.gz ]; then
    tar --format=gnu -C tree/usr/share -czf app.tar.gz wordpress
    (cd tree/usr/share && zip -qr "$cache/app.zip" wordpress)
fi

now() { date +%s.%N; }
best_of() {  # best wall time of three runs of a command
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(now); "$@" >/dev/null; t1=$(now)
        local d; d=$(echo "$t1 - $t0" | bc)
        if [ -z "$best" ] || [ "$(echo "$d < $best" | bc)" = 1 ]; then best=$d; fi
    done
    echo "$best"
}

for kind in tar.gz zip; do
    file=$cache/app.$kind
    ours=$(best_of "$tool" "$file")
    if [ "$kind" = tar.gz ]; then
        ref=$(best_of tar -xzf "$file" -O)
        refname="tar -xzf -O"
    else
        ref=$(best_of unzip -p "$file")
        refname="unzip -p"
    fi
    "$tool" "$file" | sed "s/^/  $kind: /"
    printf '%-7s ours %.3f s   %s %.3f s   ratio %.2f\n' "$kind" "$ours" "$refname" "$ref" \
        "$(echo "$ours / $ref" | bc -l)"
done
