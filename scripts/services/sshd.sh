#!/usr/bin/env bash
# Two OpenSSH servers on loopback for the SSH and SFTP tests: one with the
# SFTP subsystem and one without it. Host keys, the test user's password and
# its login keys are made fresh at every start in DIR/ssh; the servers never
# read the system's own sshd configuration. What the test user itself must
# reach (its authorized keys, the folder the tests work in) lies in a private
# temporary folder of that user, so that a checkout in a folder that only its
# owner may enter works too.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
dir=$2
state=$dir/ssh

start_server() { # NAME PORT EXTRA-CONFIG-LINE
  local name=$1 port=$2 extra=$3
  cat >"$state/$name.conf" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $state/host_ed25519
PidFile $state/$name.pid
AuthorizedKeysFile $data/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers $user
MaxStartups 100:30:200
MaxSessions 50
LogLevel ERROR
$extra
EOF
  /usr/sbin/sshd -D -e -f "$state/$name.conf" >"$state/$name.log" 2>&1 &
  echo $! >>"$dir/pids/sshd.pid"
  wait_tcp "$port" 20
}

case "$1" in
  start)
    user=$(test_user)
    data=$(server_data_dir sshd "$dir")
    mkdir -p "$state" "$data/files" /run/sshd
    chown "$user" "$data/files"
    ssh-keygen -q -t ed25519 -N '' -f "$state/host_ed25519"
    # One throwaway password per machine: a run that starts while another one
    # is running must not change the password the other one uses.
    secret=/var/lib/omnidesk-test/ssh-password
    if [ ! -s "$secret" ]; then
      mkdir -p "$(dirname "$secret")"
      (umask 077 && head -c 18 /dev/urandom | base64 | tr '+/' 'xy' >"$secret")
    fi
    password=$(cat "$secret")
    echo "$user:$password" | chpasswd
    ssh-keygen -q -t ed25519 -N '' -C test-ed25519 -f "$state/key_ed25519"
    passphrase=$(head -c 12 /dev/urandom | base64 | tr '+/' 'xy')
    ssh-keygen -q -t ed25519 -N "$passphrase" -C test-encrypted -f "$state/key_encrypted"
    ssh-keygen -q -t rsa -b 2048 -N '' -m PEM -C test-rsa -f "$state/key_rsa"
    ssh-keygen -q -t ecdsa -b 256 -N '' -C test-ecdsa -f "$state/key_ecdsa"
    ssh-keygen -q -t ed25519 -N '' -C test-refused -f "$state/key_refused"
    cat "$state"/key_{ed25519,encrypted,rsa,ecdsa}.pub >"$data/authorized_keys"
    chmod 644 "$data/authorized_keys"
    port=$(free_port)
    start_server sshd "$port" "Subsystem sftp internal-sftp"
    nosftp_port=$(free_port)
    start_server sshd-nosftp "$nosftp_port" ""
    {
      echo "SSH_TEST_HOST=127.0.0.1"
      echo "SSH_TEST_PORT=$port"
      echo "SSH_TEST_NOSFTP_PORT=$nosftp_port"
      echo "SSH_TEST_USER=$user"
      echo "SSH_TEST_PASSWORD=$password"
      echo "SSH_TEST_KEY=$state/key_ed25519"
      echo "SSH_TEST_KEY_ENCRYPTED=$state/key_encrypted"
      echo "SSH_TEST_KEY_PASSPHRASE=$passphrase"
      echo "SSH_TEST_KEY_RSA=$state/key_rsa"
      echo "SSH_TEST_KEY_ECDSA=$state/key_ecdsa"
      echo "SSH_TEST_KEY_REFUSED=$state/key_refused"
      echo "SSH_TEST_HOST_KEY=$state/host_ed25519.pub"
      echo "SSH_TEST_FILES=$data/files"
    } >>"$dir/env"
    ;;
  stop)
    [ -f "$dir/sshd.datadir" ] || exit 0
    rm -rf "$(cat "$dir/sshd.datadir")" "$dir/sshd.datadir"
    ;;
esac
