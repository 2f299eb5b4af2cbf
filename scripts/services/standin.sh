#!/usr/bin/env bash
# The stand-in Mirola platform (HTTP API, hubs and test controls) on loopback.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2
case "$1" in
  start)
    standin=$OMNIDESK_TOP/tests/standin
    [ -d "$standin/node_modules" ] || (cd "$standin" && npm ci --no-audit --no-fund --loglevel=error)
    start_node_service standin "$dir" "$standin/server.js" OMNIDESK_STANDIN_URL
    ;;
  stop) ;;
esac
