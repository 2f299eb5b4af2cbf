#!/usr/bin/env bash
# The stand-in voice server: an HTTP control API on loopback that creates UDP
# voice server instances; one default instance is created for manual use.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2
case "$1" in
  start)
    start_node_service voice "$dir" "$OMNIDESK_TOP/tests/standin/voice/server.js" OMNIDESK_VOICE_STANDIN_URL
    udp=$(curl -sf -X POST "http://127.0.0.1:$service_port/servers" | python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])')
    echo "OMNIDESK_VOICE_ADDR=127.0.0.1:$udp" >>"$dir/env"
    ;;
  stop) ;;
esac
