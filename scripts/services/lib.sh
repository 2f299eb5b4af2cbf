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
