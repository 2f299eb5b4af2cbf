# Shared helpers for the service scripts (sourced, not run).

# free_port: prints a TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# wait_tcp PORT [SECONDS]: waits until 127.0.0.1:PORT accepts connections.
wait_tcp() {
  local port=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# wait_file FILE [SECONDS]: waits until FILE exists and is not empty.
wait_file() {
  local file=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  return 1
}

# test_user: creates (once) and prints the unprivileged user that runs the
# servers which refuse to run as root.
test_user() {
  local u=omnidesk-test
  id "$u" >/dev/null 2>&1 || useradd --system --create-home --shell /bin/bash "$u"
  echo "$u"
}

# as_test_user CMD...: runs CMD as the test user when we are root, else as ourselves.
as_test_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$(test_user)" -- "$@"; else "$@"; fi
}

# server_data_dir NAME DIR: makes a private temporary folder owned by whoever
# runs the server, records it in DIR/NAME.datadir and prints it.
server_data_dir() {
  local data
  data=$(mktemp -d "/tmp/omnidesk-$1.XXXXXX")
  echo "$data" >"$2/$1.datadir"
  if [ "$(id -u)" -eq 0 ]; then chown "$(test_user)" "$data"; fi
  chmod 700 "$data"
  echo "$data"
}

# start_node_service NAME DIR SCRIPT KEY: runs the Node server SCRIPT on a free
# loopback port (log in DIR/NAME.log, PID in DIR/pids/NAME.pid), waits for the
# port, appends KEY=http://127.0.0.1:PORT to DIR/env and leaves PORT in
# $service_port.
start_node_service() {
  local name=$1 dir=$2 script=$3 key=$4
  service_port=$(free_port)
  node "$script" --port "$service_port" >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/pids/$name.pid"
  wait_tcp "$service_port" 20
  echo "$key=http://127.0.0.1:$service_port" >>"$dir/env"
}

# db_env PREFIX PORT PASSWORD DIR: appends the PREFIX_TEST_* lines that name the
# test database (user omnidesk, database omnidesk_test on 127.0.0.1:PORT) to DIR/env.
db_env() {
  {
    echo "$1_TEST_HOST=127.0.0.1"
    echo "$1_TEST_PORT=$2"
    echo "$1_TEST_USER=omnidesk"
    echo "$1_TEST_PASSWORD=$3"
    echo "$1_TEST_DB=omnidesk_test"
  } >>"$4/env"
}
