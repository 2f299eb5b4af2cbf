#!/usr/bin/env bash
# The stand-in Mirola platform (HTTP API and test controls) on loopback.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2
case "$1" in
  start)
    start_node_service standin "$dir" "$OMNIDESK_TOP/tests/standin/server.js" OMNIDESK_STANDIN_URL
    ;;
  stop) ;;
esac
