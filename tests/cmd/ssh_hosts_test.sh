#!/usr/bin/env bash
# SSH host keys through the command tool against the private sshd: once the
# key remembered for 127.0.0.1 no longer matches the server's, every spelling
# of that host is refused and nothing new is trusted.
set -u
cmd=$1
if [ -z "${SSH_TEST_HOST:-}" ]; then
  echo "cmd.ssh_hosts: SSH_TEST_* not set, skipped"
  exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
connect() {  # connect HOST: the answer of ssh_connect as 127.0.0.1's test user (its last line, after any events)
  "$cmd" --data "$dir" ssh_connect "$(printf '{"sessionId":"s","host":"%s","port":%s,"username":"%s","password":"%s","cols":80,"rows":24}' \
    "$1" "$SSH_TEST_PORT" "$SSH_TEST_USER" "$SSH_TEST_PASSWORD")" | tail -n 1
}
table="$dir/data/known_hosts.json"
out=$(connect 127.0.0.1)
if [ "$out" != "null" ]; then echo "FAIL: first login answered $out"; exit 1; fi
entry="127.0.0.1:$SSH_TEST_PORT"
python3 - "$table" "$entry" <<'PY'
import json, sys
path, entry = sys.argv[1:]
t = json.load(open(path))
assert entry in t, t
t[entry] = "A" * 43
json.dump(t, open(path, "w"))
PY
before=$(cat "$table")
changed="Bağlantı hatası (anahtar değişmiş olabilir): Unknown server key"
for host in LOCALHOST localhost. localhost 127.0.0.1; do
  out=$(connect "$host")
  # A resolver that knows no "localhost." refuses it before any key is seen.
  case "$host:$out" in
    *":$changed" | "localhost.:Bağlantı hatası: sunucu adı çözülemedi") ;;
    *)
      echo "FAIL: $host answered $out"
      fail=1
      ;;
  esac
done
if [ "$(cat "$table")" != "$before" ]; then
  echo "FAIL: the known hosts changed: $(cat "$table")"
  fail=1
fi
[ $fail -eq 0 ] && echo "cmd.ssh_hosts: all passed"
exit $fail
