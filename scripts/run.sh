#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#
#   scripts/run.sh                 a local XMPP server on loopback and the
#                                  client as demo1@localhost, ready to sign in
#   scripts/run.sh --second        a second client as demo2@localhost, with
#                                  its own home folder, on the same server
#   scripts/run.sh --third         a third client as demo3@localhost, the same
#   scripts/run.sh --server HOST   the client alone, for the server HOST
#   scripts/run.sh ... -- ARGS     ARGS go to the client
#
# The local server lives in $XDG_DATA_HOME/parlavo/server (by default
# ~/.local/share/parlavo/server); the demo passwords are generated there
# (file demo-passwords, readable by the owner only). It runs in a session
# of its own and stops when the last client started by this script ends,
# however that ends. Ctrl+C (or closing the terminal) ends this terminal's
# client through its own quit: signed out, engine stopped.
#
# LC_BUILD_DIR names the build folder (build by default); LC_RUN_BUILD=0
# runs what is built there without building.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/local_server.sh"
unset LS_XMPP  # the tests' choice of server; this one is prosody

usage() {
  cat <<'EOF'
usage: scripts/run.sh [--second | --third | --server HOST] [-- CLIENT-ARGUMENTS...]
  (none)          a local XMPP server and the client as demo1@localhost
  --second        a second client, as demo2@localhost, on that server
  --third         a third client, as demo3@localhost, on that server
  --server HOST   the client alone, for the XMPP server HOST
  -h, --help      this text
EOF
}

mode=first
server=""
client_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --second) [ "$mode" = first ] || { usage >&2; exit 2; }; mode=second; shift ;;
    --third) [ "$mode" = first ] || { usage >&2; exit 2; }; mode=third; shift ;;
    --server)
      [ "$mode" = first ] && [ $# -ge 2 ] && [ -n "$2" ] && [[ "$2" != -* ]] || { usage >&2; exit 2; }
      server="$2"; mode=remote; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; client_args=("$@"); break ;;
    *) echo "run: unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
done

build="${LC_BUILD_DIR:-build}"
case "$build" in /*) build_path="$build" ;; *) build_path="$ROOT/$build" ;; esac
program="$build_path/bin/Parlavo"
if [ "${LC_RUN_BUILD:-1}" != 0 ]; then
  bash "$ROOT/scripts/deps.sh" --runtime
  # lc_build takes the folder from the top of the tree.
  lc_build "$(realpath -m --relative-to="$ROOT" "$build_path")" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_BUILD_CLIENT=ON -DLC_BUILD_TESTS=OFF -DLC_BUILD_BENCH=OFF
fi
[ -x "$program" ] || { echo "run: no client at $program" >&2; exit 1; }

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
  exec "$program" "${client_args[@]}"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/parlavo"
srv="$data/server"
n=1
[ "$mode" = second ] && n=2
[ "$mode" = third ] && n=3
home="$data/home-demo$n"

# alive SOCKET: a client instance answers on its single-instance socket.
alive() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(1)
sys.exit(0 if s.connect_ex(sys.argv[1]) == 0 else 1)
PY
}

# The server starts unless it runs and listens (one left from a run that was
# killed is taken over, one that does not listen is replaced); this script
# counts as its client until it ends.
ls_setup "$srv"
ls_open "$srv" $$ || exit 1
client=""
cleanup() {
  [ -z "$client" ] || ls_leave "$srv" "$client" || true
  ls_leave "$srv" $$ || true
}
trap cleanup EXIT
ls_client_home "$srv" "$n" "$home"

# The client keeps the user's runtime folder, where their sound server's
# socket is. Its single-instance socket lives there too, so a second client
# (or one beside a client that already answers there) gets a folder of its
# own, and is pointed at the user's sound server, session bus and display.
user_run="${XDG_RUNTIME_DIR:-}"
run_dir="$home/run"
if [ "$n" = 1 ] && [ -n "$user_run" ] && [ -d "$user_run" ] && [ -O "$user_run" ] && ! alive "$user_run/parlavodesk"; then
  run_dir="$user_run"
elif [ -n "$user_run" ] && [ -d "$user_run" ]; then
  [ -n "${PULSE_SERVER:-}" ] || [ ! -S "$user_run/pulse/native" ] || export PULSE_SERVER="unix:$user_run/pulse/native"
  [ -n "${PIPEWIRE_RUNTIME_DIR:-}" ] || [ ! -S "$user_run/pipewire-0" ] || export PIPEWIRE_RUNTIME_DIR="$user_run"
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ ! -S "$user_run/bus" ] ||
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$user_run/bus"
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [[ "$WAYLAND_DISPLAY" != /* ]]; then
    export WAYLAND_DISPLAY="$user_run/$WAYLAND_DISPLAY"
  fi
fi
# The demo home stands in for the user's: their sound settings come along.
[ -n "${PULSE_COOKIE:-}" ] || [ ! -f "$HOME/.config/pulse/cookie" ] || export PULSE_COOKIE="$HOME/.config/pulse/cookie"
[ ! -f "$HOME/.asoundrc" ] || ln -sfn "$HOME/.asoundrc" "$home/.asoundrc"
if [ -f "$HOME/.config/alsa/asoundrc" ]; then
  mkdir -p "$home/.config/alsa" && ln -sfn "$HOME/.config/alsa/asoundrc" "$home/.config/alsa/asoundrc"
fi

echo "run: server localhost:$(ls_port "$srv"), signing in as $(ls_account "$srv" $n) (password in $srv/demo-passwords)"

# The client runs in a session of its own: Ctrl+C and a closed terminal
# reach this script alone, which asks the client to quit. The client and
# the server go on whatever becomes of this script.
# Its settings and log-in entry stay in the demo home, whatever XDG says.
HOME="$home" XDG_RUNTIME_DIR="$run_dir" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  setsid "$program" "${client_args[@]}" &
client=$!
ls_join "$srv" "$client" || true

stopping=false
stop_client() {  # stop_client SIGNAL
  [ "$1" != HUP ] || exec >/dev/null 2>&1  # the terminal is gone
  $stopping && return 0
  stopping=true
  echo "run: ending demo$n's client"
  python3 - "$run_dir/parlavodesk" <<'PY' || true
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])
s.sendall(b"CMD:quit")
s.close()
PY
  local i
  for i in $(seq 1 300); do
    kill -0 "$client" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "run: the client did not quit within 30 s; it is stopped"
  kill -TERM "$client" 2>/dev/null || true
  for i in $(seq 1 50); do
    kill -0 "$client" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$client" 2>/dev/null || true
}
trap 'stop_client INT' INT
trap 'stop_client TERM' TERM
trap 'stop_client HUP' HUP

status=0
while :; do
  wait "$client" && status=0 || status=$?
  ! kill -0 "$client" 2>/dev/null || continue
  if $stopping; then
    # That wait was cut short by the signal; the client's own status is kept.
    wait "$client" && again=0 || again=$?
    [ "$again" = 127 ] || status="$again"
  fi
  break
done
exit "$status"
