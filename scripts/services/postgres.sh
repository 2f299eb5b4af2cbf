#!/usr/bin/env bash
# PostgreSQL 15 on 127.0.0.1 and a free port, run by the unprivileged test
# user (initdb refuses root), data in a temporary folder. A password-
# authenticated role and database for the tests; passwords are made per run.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2
bin=/usr/lib/postgresql/15/bin

case "$1" in
  start)
    data=$(server_data_dir postgres "$dir")
    port=$(free_port)
    admin_pw=$(openssl rand -hex 16)
    user_pw=$(openssl rand -hex 16)
    su_pw=$(openssl rand -hex 16)
    printf '%s\n' "$admin_pw" >"$data/.pw"
    as_test_user "$bin/initdb" -D "$data/db" -U odadmin -A scram-sha-256 --pwfile="$data/.pw" \
      -E UTF8 --locale=C.UTF-8 >"$data/initdb.log" 2>&1
    rm -f "$data/.pw"
    as_test_user "$bin/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $data -c fsync=off -c max_connections=60" \
      start >/dev/null
    head -n 1 "$data/db/postmaster.pid" >"$dir/pids/postgres.pid"
    wait_tcp "$port" 30
    PGPASSWORD=$admin_pw psql -qX -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U odadmin -d postgres \
      -c "CREATE ROLE omnidesk LOGIN CREATEDB PASSWORD '$user_pw'" \
      -c "CREATE DATABASE omnidesk_test OWNER omnidesk" \
      -c "CREATE ROLE omnidesk_su LOGIN SUPERUSER PASSWORD '$su_pw'" >/dev/null
    db_env PG "$port" "$user_pw" "$dir"
    # The same database through a superuser role, for what only such a role may call.
    db_env PGSU "$port" "$su_pw" "$dir"
    sed -i 's/^PGSU_TEST_USER=.*/PGSU_TEST_USER=omnidesk_su/' "$dir/env"
    ;;
  stop)
    [ -f "$dir/postgres.datadir" ] || exit 0
    data=$(cat "$dir/postgres.datadir")
    as_test_user "$bin/pg_ctl" -D "$data/db" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$data" "$dir/postgres.datadir"
    ;;
esac
