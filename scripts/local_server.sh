#!/usr/bin/env bash
# The local XMPP server that run.sh starts by default: prosody on loopback
# on a free port, in a folder of its own, with two demo accounts that see
# each other through a shared roster group. Sourced by run.sh and by tests;
# run directly it sets the server up and prints its folder.
#
#   ls_setup DIR            make DIR: certificates, configuration, accounts
#   ls_start DIR            start prosody (kept running in the background)
#   ls_stop DIR             stop the prosody of DIR
#   ls_running DIR          true while it runs
#   ls_client_home DIR N H  write the settings of demo account N (1 or 2)
#                           into home folder H, ready to sign in

LS_DOMAIN=localhost
LS_PROSODY=${LS_PROSODY:-/usr/bin/prosody}

ls_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

ls_account() {  # ls_account DIR N: "demoN@localhost"
  echo "demo$2@$LS_DOMAIN"
}

ls_password() {  # ls_password DIR N: the generated password of demo account N
  sed -n "s/^demo$2 //p" "$1/demo-passwords"
}

ls_port() { cat "$1/port"; }

ls_setup() {
  local dir="$1"
  mkdir -p "$dir" && chmod 700 "$dir"
  mkdir -p "$dir/data/$LS_DOMAIN/accounts"
  chmod -R go-rwx "$dir/data"
  if [ ! -s "$dir/demo-passwords" ]; then
    # Generated once per server folder; readable by the owner only.
    ( umask 077
      for n in 1 2; do echo "demo$n $(openssl rand -hex 12)"; done > "$dir/demo-passwords" )
  fi
  if [ ! -s "$dir/server.pem" ]; then
    ( cd "$dir" && umask 077 &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
        -subj '/CN=Parlavo Local CA' >/dev/null 2>&1 &&
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
        -subj "/CN=$LS_DOMAIN" >/dev/null 2>&1 &&
      printf 'subjectAltName=DNS:%s\n' "$LS_DOMAIN" > ext.cnf &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
        -out server.pem -days 3650 -extfile ext.cnf >/dev/null 2>&1 ) || {
      echo "local_server: openssl could not make the certificates" >&2; return 1; }
    chmod 644 "$dir/ca.pem"
  fi
  local n pw
  for n in 1 2; do
    pw="$(ls_password "$dir" $n)"
    ( umask 077; printf 'return {\n\t["password"] = "%s";\n};\n' "$pw" \
        > "$dir/data/$LS_DOMAIN/accounts/demo$n.dat" )
  done
  cat > "$dir/groups.txt" <<GROUPS
[Demo]
demo1@$LS_DOMAIN=Demo One
demo2@$LS_DOMAIN=Demo Two
GROUPS
  [ -s "$dir/port" ] || ls_free_port > "$dir/port"
  local as_root=false
  [ "$(id -u)" = 0 ] && as_root=true
  cat > "$dir/prosody.cfg.lua" <<CFG
run_as_root = $as_root
pidfile = "$dir/prosody.pid"
data_path = "$dir/data"
log = { { levels = { min = "info" }, to = "file", filename = "$dir/prosody.log" } }
modules_enabled = { "roster", "saslauth", "tls", "disco", "ping", "posix", "groups" }
modules_disabled = { "s2s" }
interfaces = { "127.0.0.1" }
c2s_ports = { $(ls_port "$dir") }
c2s_direct_tls_ports = { }
s2s_ports = { }
c2s_require_encryption = true
allow_unencrypted_plain_auth = false
authentication = "internal_plain"
storage = "internal"
groups_file = "$dir/groups.txt"
VirtualHost "$LS_DOMAIN"
  ssl = { key = "$dir/server.key", certificate = "$dir/server.pem" }
CFG
}

ls_accepts() {  # ls_accepts PORT
  python3 -c "import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(s.connect_ex(('127.0.0.1',$1)))"
}

# ls_ours DIR PID: PID is a prosody serving DIR's configuration (a finished
# server's number may have been given to another process since).
ls_ours() {
  local cmdline
  [ -n "$2" ] && cmdline="$(tr '\0' ' ' 2>/dev/null <"/proc/$2/cmdline")" || return 1
  grep -qF -- "$1/prosody.cfg.lua" <<<"$cmdline"
}

ls_running() {
  local pid
  pid="$(cat "$1/prosody.pid" 2>/dev/null)" || return 1
  ls_ours "$1" "$pid"
}

ls_start() {
  local dir="$1" i
  if ls_running "$dir"; then return 0; fi
  [ -x "$LS_PROSODY" ] || { echo "local_server: prosody is not installed at $LS_PROSODY" >&2; return 1; }
  # A port taken by something else since the set-up: pick another one.
  if ls_accepts "$(ls_port "$dir")"; then ls_free_port > "$dir/port"; ls_setup "$dir"; fi
  local try
  # A server that ends while starting is started again, twice at most.
  for try in 1 2 3; do
    "$LS_PROSODY" --config "$dir/prosody.cfg.lua" -F > "$dir/stdout.txt" 2>&1 &
    echo $! > "$dir/prosody.pid"
    for i in $(seq 1 200); do
      if ls_accepts "$(ls_port "$dir")"; then return 0; fi
      ls_running "$dir" || break
      sleep 0.05
    done
    if ls_running "$dir"; then
      echo "local_server: prosody does not listen on port $(ls_port "$dir")" >&2
      return 1
    fi
    echo "local_server: prosody ended; see $dir/prosody.log and $dir/stdout.txt" >&2
  done
  return 1
}

ls_stop() {
  local dir="$1" pid i
  pid="$(cat "$dir/prosody.pid" 2>/dev/null)" || return 0
  if ls_ours "$dir" "$pid"; then
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 100); do ls_ours "$dir" "$pid" || break; sleep 0.05; done
    if ls_ours "$dir" "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/prosody.pid"
}

# The client's scrambled form of a password (each UTF-16 unit XOR the next
# unit of the key, four hex digits).
ls_scramble() {  # ls_scramble TEXT KEY
  python3 - "$1" "$2" <<'PY'
import sys
text, key = sys.argv[1], sys.argv[2]
t = text.encode('utf-16-le'); k = key.encode('utf-16-le')
tu = [int.from_bytes(t[i:i+2], 'little') for i in range(0, len(t), 2)]
ku = [int.from_bytes(k[i:i+2], 'little') for i in range(0, len(k), 2)]
print(''.join('%04x' % (u ^ ku[i % len(ku)] if ku else u) for i, u in enumerate(tu)))
PY
}

ls_client_home() {  # ls_client_home DIR N HOME [auto-login: true|false]
  local dir="$1" n="$2" home="$3" auto="${4:-false}"
  local me peer pw
  me="$(ls_account "$dir" "$n")"
  peer="$(ls_account "$dir" $((3 - n)))"
  pw="$(ls_scramble "$(ls_password "$dir" "$n")" "$me")"
  mkdir -p "$home/.parlavo/accounts" "$home/run"
  chmod 700 "$home" "$home/.parlavo" "$home/.parlavo/accounts" "$home/run"
  python3 - "$home/.parlavo/parlavorc" "$me" "$pw" "$(ls_port "$dir")" "$dir/ca.pem" "$auto" <<'PY' || return 1
import json, os, sys
path, me, pw, port, ca, auto = sys.argv[1:]
root = {}
if os.path.exists(path):
    try:
        with open(path) as f: root = json.load(f)
    except Exception:
        sys.exit("%s is damaged; it is left as it is" % path)
opts = root.setdefault("options", {})
opts.update({"connection.domain": "localhost", "connection.domain.port": int(port),
             "engine.transport.tls.caFile": ca, "engine.transport.dtls.enabled": "on", "agent.login.auto": auto == "true",
             "run.wizard": False})
logins = [l for l in root.get("logins", []) if l.get("login") != me]
root["logins"] = [{"login": me, "password": pw}] + logins
tmp = path + ".tmp"
fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f: json.dump(root, f, indent=1)
os.replace(tmp, path)
PY
  # The other demo account in the contact list (it is also on the server's
  # shared roster group).
  local contacts="$home/.parlavo/accounts/$me.json"
  python3 - "$contacts" "$peer" "$((3 - n))" <<'PY' || return 1
import json, os, sys
path, peer, n = sys.argv[1:]
root = {}
if os.path.exists(path):
    try:
        with open(path) as f: root = json.load(f)
    except Exception:
        sys.exit("%s is damaged; it is left as it is" % path)
contacts = [c for c in root.get("contacts", []) if c.get("jid") != peer]
contacts.append({"jid": peer, "name": "Demo " + ("One" if n == "1" else "Two"), "group": "Demo"})
root["contacts"] = contacts
tmp = path + ".tmp"
fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f: json.dump(root, f, indent=1)
os.replace(tmp, path)
PY
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  dir="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/parlavo/server}"
  ls_setup "$dir"
  echo "$dir"
fi
