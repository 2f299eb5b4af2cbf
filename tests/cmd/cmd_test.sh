#!/usr/bin/env bash
# The shell's commands through the command tool, as a user would run them.
set -u
cmd=$1
fail=0
check() {  # check EXPECTED-STDOUT EXPECTED-STDERR ARGS...
  local want_out=$1 want_err=$2
  shift 2
  local out err
  err=$(mktemp)
  out=$("$cmd" "$@" 2>"$err")
  if [ "$out" != "$want_out" ] || [ "$(cat "$err")" != "$want_err" ]; then
    echo "FAIL: omnidesk-cmd $*"
    echo "  stdout: $out (want $want_out)"
    echo "  stderr: $(cat "$err") (want $want_err)"
    fail=1
  fi
  rm -f "$err"
}
check '"linux-x86_64"' '' app_platform
check 'Command App_platform not found' '' App_platform
check 'invalid args `msg` for command `dbg_log`: command dbg_log missing required key msg' '' dbg_log '{}'
check 'null' '[mirola-js] hello' dbg_log '{"msg":"hello"}'
check 'invalid args `enable` for command `android_bg_service`: invalid type: string "true", expected a boolean' '' \
  android_bg_service '{"enable":"true"}'
check 'null' '' android_bg_service '{"enable":false}'
[ $fail -eq 0 ] && echo "cmd.shell: all passed"
exit $fail
