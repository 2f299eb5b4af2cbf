#!/usr/bin/env bash
# MariaDB on 127.0.0.1 and a free port, run by the unprivileged test user,
# data in a temporary folder. root is reachable only over the private socket;
# the tests log in as a password-authenticated user whose password is made
# per run.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2

case "$1" in
  start)
    data=$(server_data_dir mariadb "$dir")
    # A start that fails says why, from the server's own logs.
    fail() {
      echo "mariadb: $1" >&2
      tail -n 20 "$data/install.log" "$data/server.log" >&2 2>/dev/null || true
      exit 1
    }
    port=$(free_port)
    user_pw=$(openssl rand -hex 16)
    as_test_user mariadb-install-db --no-defaults --datadir="$data/db" \
      --auth-root-authentication-method=normal --skip-test-db >"$data/install.log" 2>&1 ||
      fail "its data folder could not be made"
    as_test_user mariadbd --no-defaults --datadir="$data/db" --bind-address=127.0.0.1 --port="$port" \
      --socket="$data/mysqld.sock" --pid-file="$data/mysqld.pid" --skip-name-resolve \
      --innodb-flush-log-at-trx-commit=0 --log-error="$data/server.log" >>"$data/server.log" 2>&1 &
    # The port may answer before the server has written its PID file.
    wait_tcp "$port" 120 || fail "nothing answered on 127.0.0.1:$port"
    wait_file "$data/mysqld.pid" 30 || fail "no PID file"
    cat "$data/mysqld.pid" >"$dir/pids/mariadb.pid"
    mariadb --no-defaults -uroot --socket="$data/mysqld.sock" -e "
      CREATE USER 'omnidesk'@'127.0.0.1' IDENTIFIED BY '$user_pw';
      GRANT ALL ON *.* TO 'omnidesk'@'127.0.0.1';
      CREATE DATABASE omnidesk_test CHARACTER SET utf8mb4;" || fail "the test user could not be made"
    db_env MYSQL "$port" "$user_pw" "$dir"
    ;;
  stop)
    [ -f "$dir/mariadb.datadir" ] || exit 0
    data=$(cat "$dir/mariadb.datadir")
    if [ -f "$dir/pids/mariadb.pid" ]; then
      pid=$(cat "$dir/pids/mariadb.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$data" "$dir/mariadb.datadir"
    ;;
esac
