#!/usr/bin/env bash
# A 512 MiB upload (SIZE_MB overrides) through upload_open/upload_chunk/upload_send
# to the loopback stand-in, against `curl -F file=@...` to the same endpoint,
# RUNS times each (3 unless given), alternating. Prints the median of each, the
# throughput ratio (curl time / ours, target at least 0.9) and the largest peak
# RSS of the command tool beside its idle RSS (target: at most 64 MiB more),
# and how our time splits into staging the pieces and sending them, with the
# machine's load and the cores the script ran on (pin it with taskset).
# Every upload's received bytes must hash as the file does, or the script fails.
# Usage: OMNIDESK_STANDIN_URL=http://127.0.0.1:PORT bench/upload/upload.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
size_mb=${SIZE_MB:-512}
runs=${RUNS:-3}
: "${OMNIDESK_STANDIN_URL:?start scripts/test-services first}"
url=$OMNIDESK_STANDIN_URL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((size_mb * 1048576)) /dev/urandom >"$work/file.bin"
want=$(sha256sum "$work/file.bin" | cut -c1-64)

# The hash of the file part the stand-in received last; the stand-in's list is emptied.
received() {
  curl -s "$url/__test/state" | python3 -c \
    'import json,sys; u=json.load(sys.stdin)["uploads"]; print(u[-1]["parts"][-1]["sha256"] if u and u[-1]["parts"] else "")'
  curl -s -o /dev/null -X POST "$url/__test/reset"
}

check() {
  local got
  got=$(received)
  [ "$got" = "$want" ] || { echo "upload: $1 sent bytes hashing $got, the file hashes $want" >&2; exit 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
machine() { echo "load $(cut -d' ' -f1-3 /proc/loadavg), cores $(awk '/Cpus_allowed_list/ { print $2 }' /proc/self/status)"; }

idle=$( { /usr/bin/time -f '%M' "$build/bench/upload/upload_bench" --idle >/dev/null; } 2>&1 | tail -1)
cat "$work/file.bin" >/dev/null
curl -s -o /dev/null -X POST "$url/__test/reset"
: >"$work/ours" && : >"$work/curl" && : >"$work/rss" && : >"$work/staged" && : >"$work/sent"
for ((i = 0; i < runs; i++)); do
  read -r t rss < <( { /usr/bin/time -f '%e %M' "$build/bench/upload/upload_bench" "$work/file.bin" \
    "$url/api/uploads/bench" >"$work/answer"; } 2>&1 | tail -1)
  read -r _ staged _ sent < <(tail -1 "$work/answer")
  echo "$staged" >>"$work/staged" && echo "$sent" >>"$work/sent"
  check ours
  echo "$t" >>"$work/ours" && echo "$rss" >>"$work/rss"
  { /usr/bin/time -f '%e' curl -s -o /dev/null -H 'Expect:' -F "file=@$work/file.bin" \
    "$url/api/uploads/bench"; } 2>&1 | tail -1 >>"$work/curl"
  check curl
  echo "run $((i + 1)): ours $(tail -1 "$work/ours")s, curl $(tail -1 "$work/curl")s; $(machine)"
done
t_ours=$(median <"$work/ours")
t_curl=$(median <"$work/curl")
rss=$(sort -n "$work/rss" | tail -1)
echo "ours: staging $(median <"$work/staged")s, sending $(median <"$work/sent")s (medians)"
echo "upload of ${size_mb} MiB, median of ${runs}: ours ${t_ours}s ($(paste -sd' ' "$work/ours")), curl ${t_curl}s ($(paste -sd' ' "$work/curl")), ratio $(echo "scale=2; $t_curl / $t_ours" | bc); peak ${rss} KiB, idle ${idle} KiB, $(( (rss - idle) / 1024 )) MiB more; $(machine)"
