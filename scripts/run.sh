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
  exec "$ROOT/build/bin/Parlavo" "$@"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/parlavo"
srv="$data/server"
n=1
[ "$mode" = second ] && n=2
home="$data/home-demo$n"

ls_setup "$srv"
# The server and its count of clients are changed under one lock.
exec 9>"$srv/clients.lock"
flock 9
ls_start "$srv"
mkdir -p "$srv/clients"
touch "$srv/clients/$$"
flock -u 9

ls_client_home "$srv" "$n" "$home"
echo "run: server localhost:$(ls_port "$srv"), signing in as $(ls_account "$srv" $n) (password in $srv/demo-passwords)"

status=0
HOME="$home" XDG_RUNTIME_DIR="$home/run" "$ROOT/build/bin/Parlavo" "$@" || status=$?

flock 9
rm -f "$srv/clients/$$"
# Clients of scripts that were killed do not count.
left=0
for f in "$srv/clients"/*; do
  [ -e "$f" ] || continue
  if kill -0 "$(basename "$f")" 2>/dev/null; then left=$((left + 1)); else rm -f "$f"; fi
done
if [ "$left" = 0 ]; then ls_stop "$srv"; fi
flock -u 9
exit "$status"
