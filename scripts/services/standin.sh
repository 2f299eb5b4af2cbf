#!/usr/bin/env bash
# The stand-in Mirola platform (HTTP API and test controls) on loopback.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2
case "$1" in
  start)
    port=$(free_port)
    node "$OMNIDESK_TOP/tests/standin/server.js" --port "$port" >"$dir/standin.log" 2>&1 &
    echo $! >"$dir/pids/standin.pid"
    wait_tcp "$port" 20
    echo "OMNIDESK_STANDIN_URL=http://127.0.0.1:$port" >>"$dir/env"
    ;;
  stop) ;;
esac
