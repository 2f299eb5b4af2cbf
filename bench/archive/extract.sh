#!/usr/bin/env bash
# Extracting a large zip and tar.gz (1 GiB of file data by default, SIZE_MB
# overrides), and a tar.gz of 10000 small files in 40 folders, with
# archive_extract against `bsdtar -xf` of the same file. Dirty pages are
# flushed before each run so neither side pays for the other's writes.
# Prints the throughput ratio (ours / bsdtar; target >= 0.9) and our peak RSS.
# Usage: bench/archive/extract.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmd=${1:-$top/build}/tests/cmd/omnidesk-cmd
size_mb=${SIZE_MB:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
for i in $(seq 1 8); do
  head -c $((size_mb * 1048576 / 8 * 3 / 4)) /dev/urandom | base64 -w 0 >"$work/src/f$i"
done
"$cmd" archive_create "{\"format\":\"zip\",\"output\":\"$work/big.zip\",\"items\":[\"$work/src\"]}" >/dev/null
"$cmd" archive_create "{\"format\":\"tar.gz\",\"output\":\"$work/big.tar.gz\",\"items\":[\"$work/src\"]}" >/dev/null
for d in $(seq 1 40); do
  mkdir -p "$work/many/d$d"
  for f in $(seq 1 250); do echo "file $d $f" >"$work/many/d$d/f$f"; done
done
"$cmd" archive_create "{\"format\":\"tar.gz\",\"output\":\"$work/many.tar.gz\",\"items\":[\"$work/many\"]}" >/dev/null
for f in big.zip big.tar.gz many.tar.gz; do
  rm -rf "$work/a" "$work/b"
  mkdir -p "$work/b"
  sync
  ours=$( { /usr/bin/time -f '%e %M' "$cmd" archive_extract "{\"path\":\"$work/$f\",\"dest\":\"$work/a\"}" >/dev/null; } 2>&1 | tail -1)
  sync
  ref=$( { /usr/bin/time -f '%e' bsdtar -xf "$work/$f" -C "$work/b"; } 2>&1 | tail -1)
  read -r t_ours rss <<<"$ours"
  echo "$f: ours ${t_ours}s (peak ${rss} KiB), bsdtar ${ref}s, ratio $(echo "scale=2; $ref / $t_ours" | bc)"
done
