#!/usr/bin/env bash
# Redis on loopback: one server (a password for the default user and an ACL
# user of its own) and a three-node cluster whose nodes share one password.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2

secret() { python3 -c 'import secrets; print(secrets.token_hex(12))'; }

# start_node NAME PORT PASSWORD [CONFIG LINES...]: starts one redis-server in the background.
start_node() {
  local name=$1 port=$2 pass=$3 conf=$dir/redis/$1.conf
  shift 3
  mkdir -p "$dir/redis/$name"
  {
    echo "bind 127.0.0.1"
    echo "port $port"
    echo "protected-mode yes"
    echo "daemonize no"
    echo "dir $dir/redis/$name"
    echo 'save ""'
    echo "appendonly no"
    echo "requirepass $pass"
    echo "logfile $dir/redis/$name.log"
    printf '%s\n' "$@"
  } >"$conf"
  chmod 600 "$conf"
  redis-server "$conf" >/dev/null 2>&1 &
  echo $! >>"$dir/pids/redis.pid"
  wait_tcp "$port" 20
}

case "$1" in
  start)
    pass=$(secret)
    user_pass=$(secret)
    port=$(free_port)
    start_node single "$port" "$pass" "user omnidesk on >$user_pass ~* &* +@all"

    cluster_pass=$(secret)
    nodes=()
    for i in 1 2 3; do
      p=$(free_port)
      start_node "node$i" "$p" "$cluster_pass" "cluster-enabled yes" "cluster-port $(free_port)" \
        "cluster-config-file $dir/redis/node$i/nodes.conf" "masterauth $cluster_pass"
      nodes+=("127.0.0.1:$p")
    done
    REDISCLI_AUTH=$cluster_pass redis-cli --cluster create "${nodes[@]}" --cluster-yes \
      >"$dir/redis/cluster-create.log" 2>&1
    first=${nodes[0]#*:}
    for ((i = 0; i < 100; i++)); do
      REDISCLI_AUTH=$cluster_pass redis-cli -p "$first" cluster info 2>/dev/null |
        grep -q 'cluster_state:ok' && break
      sleep 0.1
    done
    {
      echo "REDIS_TEST_HOST=127.0.0.1"
      echo "REDIS_TEST_PORT=$port"
      echo "REDIS_TEST_PASSWORD=$pass"
      echo "REDIS_TEST_ACL_USER=omnidesk"
      echo "REDIS_TEST_ACL_PASSWORD=$user_pass"
      echo "REDIS_CLUSTER_NODES=$(IFS=,; echo "${nodes[*]}")"
      echo "REDIS_CLUSTER_PASSWORD=$cluster_pass"
    } >>"$dir/env"
    ;;
  stop) ;;
esac
