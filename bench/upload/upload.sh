#!/usr/bin/env bash
# A 1 GiB upload (SIZE_MB overrides) through upload_open/upload_chunk/upload_send
# to the loopback stand-in, against `curl -F file=@...` to the same endpoint.
# Prints the throughput ratio (curl time / ours) and the peak RSS of the
# command tool, whose idle RSS is printed beside it (target: at most 64 MiB more).
# Usage: OMNIDESK_STANDIN_URL=http://127.0.0.1:PORT bench/upload/upload.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
size_mb=${SIZE_MB:-1024}
: "${OMNIDESK_STANDIN_URL:?start scripts/test-services first}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((size_mb * 1048576)) /dev/urandom >"$work/file.bin"
idle=$( { /usr/bin/time -f '%M' "$build/bench/upload/upload_bench" --idle >/dev/null; } 2>&1 | tail -1)
ours=$( { /usr/bin/time -f '%e %M' "$build/bench/upload/upload_bench" "$work/file.bin" \
  "$OMNIDESK_STANDIN_URL/api/uploads/bench" >/dev/null; } 2>&1 | tail -1)
ref=$( { /usr/bin/time -f '%e' curl -s -o /dev/null -H 'Expect:' -F "file=@$work/file.bin" \
  "$OMNIDESK_STANDIN_URL/api/uploads/bench"; } 2>&1 | tail -1)
read -r t_ours rss <<<"$ours"
echo "upload: ours ${t_ours}s (peak ${rss} KiB, idle ${idle} KiB), curl ${ref}s, ratio $(echo "scale=2; $ref / $t_ours" | bc)"
