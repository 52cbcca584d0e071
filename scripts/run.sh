#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#
#   scripts/run.sh                 a local XMPP server on loopback and the
#                                  client as demo1@localhost, ready to sign in
#   scripts/run.sh --second        a second client as demo2@localhost, with
#                                  its own home folder, on the same server
#   scripts/run.sh --server HOST   the client alone, for the server HOST
#
# The local server lives in $XDG_DATA_HOME/parlavo/server (by default
# ~/.local/share/parlavo/server); the demo passwords are generated there
# (file demo-passwords, readable by the owner only). The server stops when
# the last client started by this script ends.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/local_server.sh"

mode=first
server=""
while [ $# -gt 0 ]; do
  case "$1" in
    --second) mode=second; shift ;;
    --server) server="${2:?--server needs a host name}"; mode=remote; shift 2 ;;
    *) break ;;
  esac
done

bash "$ROOT/scripts/deps.sh"
lc_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_BUILD_CLIENT=ON -DLC_BUILD_TESTS=OFF -DLC_BUILD_BENCH=OFF

if [ "$mode" = remote ]; then
  # The server goes into the user's own settings; nothing else changes.
  python3 - "$HOME/.parlavo/parlavorc" "$server" <<'PY'
import json, os, sys
path, host = sys.argv[1:]
root = {}
if os.path.exists(path):
    try:
        with open(path) as f: root = json.load(f)
    except Exception:
        sys.exit("%s is damaged; it is left as it is" % path)
root.setdefault("options", {})["connection.domain"] = host
os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
tmp = path + ".tmp"
fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f: json.dump(root, f, indent=1)
os.replace(tmp, path)
PY
  exec "$ROOT/build/bin/Parlavo" "$@"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/parlavo"
srv="$data/server"
n=1
[ "$mode" = second ] && n=2
home="$data/home-demo$n"

# Leaves the server's client list; the last client out stops the server.
leave() {
  flock 9
  rm -f "$srv/clients/$$"
  local left=0 f
  # Clients of scripts that were killed do not count.
  for f in "$srv/clients"/*; do
    [ -e "$f" ] || continue
    if kill -0 "$(basename "$f")" 2>/dev/null; then left=$((left + 1)); else rm -f "$f"; fi
  done
  if [ "$left" = 0 ]; then ls_stop "$srv"; fi
  flock -u 9
}

ls_setup "$srv"
# The server and its list of clients are changed under one lock.
exec 9>"$srv/clients.lock"
flock 9
ls_start "$srv" || { flock -u 9; exit 1; }
mkdir -p "$srv/clients"
touch "$srv/clients/$$"
flock -u 9

if ! ls_client_home "$srv" "$n" "$home"; then leave; exit 1; fi
echo "run: server localhost:$(ls_port "$srv"), signing in as $(ls_account "$srv" $n) (password in $srv/demo-passwords)"

status=0
HOME="$home" XDG_RUNTIME_DIR="$home/run" "$ROOT/build/bin/Parlavo" "$@" || status=$?
leave
exit "$status"
