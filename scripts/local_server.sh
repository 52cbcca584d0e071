#!/usr/bin/env bash
# The local XMPP server that run.sh starts by default: prosody on loopback
# on a free port, in a folder of its own, with three demo accounts that see
# each other through a shared roster group. Sourced by run.sh and by tests;
# run directly it sets the server up and prints its folder.
#
#   ls_setup DIR            make DIR: certificates, configuration, accounts
#                           (each demo account with a profile of its name)
#   ls_open DIR PID         start the server unless it runs and listens, and
#                           count process PID as its client (one lock)
#   ls_join DIR PID         count process PID as a client of the server
#   ls_leave DIR PID        PID is no client any more; the last one out stops
#                           the server
#   ls_start DIR            start the server in a session of its own (a
#                           running one that does not listen is replaced)
#   ls_stop DIR             stop the server of DIR
#   ls_running DIR          true while it runs
#   ls_client_home DIR N H  write the settings of demo account N (1, 2 or 3)
#                           into home folder H, ready to sign in
#
# Beside prosody runs the conference service (parlavo-confd, LS_CONFD;
# built in build/bin), signed in as conference@localhost: it starts and
# stops with the server and keeps its records in DIR/conferences. Without
# its program the server runs alone and says so. The service makes an
# account for each conference and starts its focus (parlavo-focus).
#
# While a server has clients, a keeper (in a session of its own too) looks
# at them every second and stops the server once none of them runs any
# more, however they ended: a client killed with SIGKILL counts as gone.
# Clients are listed in DIR/clients, one file per process id holding its
# start time (a number given to a new process since is no client).
#
# LS_XMPP=ejabberd at the set-up makes the folder an ejabberd's instead
# (its own configuration, spool, Erlang node and distribution port, no
# epmd), with the same accounts, contacts (roster items set through
# ejabberdctl), profiles, certificates, chat rooms and components; the
# folder remembers its server in DIR/xmpp. That is for the tests' servers
# only: ejabberdctl takes a new account's password in its arguments, where
# the machine's other users could read it, so run.sh's server is prosody.

LS_SELF="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
LS_DOMAIN=localhost
LS_DEMOS="1 2 3"
LS_PROSODY=${LS_PROSODY:-/usr/bin/prosody}
LS_CONFD=${LS_CONFD:-$(dirname "$LS_SELF")/../build/bin/parlavo-confd}
LS_EJABBERDCTL=${LS_EJABBERDCTL:-/usr/sbin/ejabberdctl}

# ls_xmpp DIR: the folder's server, prosody or ejabberd (a folder set up
# before is prosody's, whatever LS_XMPP says).
ls_xmpp() {
  cat "$1/xmpp" 2>/dev/null && return
  if [ -e "$1/prosody.cfg.lua" ]; then echo prosody; else echo "${LS_XMPP:-prosody}"; fi
}
ls_is_ejabberd() { [ "$(ls_xmpp "$1")" = ejabberd ]; }

# A free port below the system's range of outgoing ports where there is room:
# while a stopped server is away, no outgoing connection can take its port
# number, so it starts again on the port its clients know. With DIR, none
# of that server's other ports: one not yet listening is free to a bind.
# Every port given to a server's folder is claimed for it under
# LS_PORT_CLAIMS, and no other server whose folder still exists is given
# it: another local server started meanwhile does not take the port of
# one that is stopped for a while.
LS_PORT_CLAIMS=${LS_PORT_CLAIMS:-/tmp/lc-local-server-ports-$(id -u)}
ls_free_port() {  # ls_free_port [DIR]
  local taken="" f
  if [ -n "${1:-}" ]; then
    for f in port proxy-port directory-port pages-port dist-port; do
      [ ! -s "$1/$f" ] || taken+=" $(cat "$1/$f")"
    done
  fi
  LS_TAKEN="$taken" LS_PORT_CLAIMS="$LS_PORT_CLAIMS" LS_FOR="$(cd "${1:-.}" 2>/dev/null && [ -n "${1:-}" ] && pwd)" python3 - <<'PY'
import os, random, socket
taken = {int(p) for p in os.environ.get("LS_TAKEN", "").split() if p.isdigit()}
mine = os.environ.get("LS_FOR", "")
claims = os.environ.get("LS_PORT_CLAIMS", "")
try:
    os.makedirs(claims, exist_ok=True)
except OSError:
    claims = ""
def owner(port):
    try:
        return os.readlink(os.path.join(claims, str(port))) if claims else ""
    except OSError:
        return ""
def claimed(port):
    o = owner(port)
    return bool(o) and o != mine and os.path.isdir(o)
def claim(port):
    if not claims or not mine:
        return True
    link = os.path.join(claims, str(port))
    for _ in range(2):
        try:
            os.symlink(mine, link)
            return True
        except FileExistsError:
            if claimed(port):
                return False
            try:
                os.unlink(link)  # a finished server's, or this folder's own
            except OSError:
                pass
        except OSError:
            return True
    return False
def free(port):
    if port in taken or (port and claimed(port)):
        return 0
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        got = s.getsockname()[1]
        return 0 if got in taken else got
    except OSError:
        return 0
    finally:
        s.close()
try:
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
except (OSError, ValueError, IndexError):
    low = 0
ports = list(range(max(1025, low - 12000), low)) if low > 3000 else []
random.shuffle(ports)
for port in ports[:200]:
    if free(port) and claim(port):
        print(port)
        break
else:
    for _ in range(20):
        got = free(0)
        if got:
            print(got)
            break
PY
}

ls_account() {  # ls_account DIR N: "demoN@localhost"
  echo "demo$2@$LS_DOMAIN"
}

ls_password() {  # ls_password DIR N: the generated password of demo account N
  sed -n "s/^demo$2 //p" "$1/demo-passwords"
}

ls_demo_name() {  # ls_demo_name N: the demo account's display name
  case "$1" in 1) echo "Demo One" ;; 2) echo "Demo Two" ;; *) echo "Demo Three" ;; esac
}

ls_port() { cat "$1/port"; }

ls_demo_card() {  # ls_demo_card NAME: a card with NAME as full name and nick name
  local field
  echo "return {"
  for field in FN NICKNAME; do
    printf '\t{\n\t\t"%s";\n\t\t["name"] = "%s";\n\t\t["attr"] = { ["xmlns"] = "vcard-temp" };\n\t};\n' "$1" "$field"
  done
  printf '\t["name"] = "vCard";\n\t["attr"] = { ["xmlns"] = "vcard-temp" };\n};\n'
}

ls_setup() {
  local dir="$1"
  mkdir -p "$dir" && chmod 700 "$dir"
  case "$(ls_xmpp "$dir")" in
    prosody) ;;
    ejabberd) echo ejabberd > "$dir/xmpp" ;;
    *) echo "local_server: no server $(ls_xmpp "$dir") (prosody or ejabberd)" >&2; return 1 ;;
  esac
  mkdir -p "$dir/data/$LS_DOMAIN/accounts" "$dir/data/$LS_DOMAIN/vcard"
  chmod -R go-rwx "$dir/data"
  # Generated once per account and server folder; readable by the owner only
  # (a folder made before the third account gets it added).
  local n made=" "
  for n in $LS_DEMOS; do
    if [ -z "$(ls_password "$dir" $n 2>/dev/null)" ]; then
      ( umask 077; echo "demo$n $(openssl rand -hex 12)" >> "$dir/demo-passwords" )
      made="$made$n "
    fi
  done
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
  if [ ! -s "$dir/service-password" ]; then
    ( umask 077; openssl rand -hex 12 > "$dir/service-password" )
  fi
  ( umask 077; printf 'return {\n\t["password"] = "%s";\n};\n' "$(cat "$dir/service-password")" \
      > "$dir/data/$LS_DOMAIN/accounts/conference.dat" )
  # A demo account is written with its password when that is made: one
  # changed on the server since stays when the folder is set up again.
  local pw
  for n in $LS_DEMOS; do
    [ -s "$dir/data/$LS_DOMAIN/accounts/demo$n.dat" ] && [ "${made/ $n /}" = "$made" ] && continue
    pw="$(ls_password "$dir" $n)"
    ( umask 077; printf 'return {\n\t["password"] = "%s";\n};\n' "$pw" \
        > "$dir/data/$LS_DOMAIN/accounts/demo$n.dat" )
  done
  # Each demo account's profile (a vcard-temp card in prosody's own storage,
  # as mod_vcard keeps it) carries its display name; a card the user saved
  # since is kept.
  for n in $LS_DEMOS; do
    [ -s "$dir/data/$LS_DOMAIN/vcard/demo$n.dat" ] && continue
    ( umask 077; ls_demo_card "$(ls_demo_name $n)" > "$dir/data/$LS_DOMAIN/vcard/demo$n.dat" )
  done
  { echo "[Demo]"
    for n in $LS_DEMOS; do echo "demo$n@$LS_DOMAIN=$(ls_demo_name $n)"; done
    echo "conference@$LS_DOMAIN=Conferences"
  } > "$dir/groups.txt"
  # The user directory the conference service answers searches from, as
  # the component directory.DOMAIN.
  for n in $LS_DEMOS; do echo "demo$n@$LS_DOMAIN=$(ls_demo_name $n)"; done > "$dir/directory.txt"
  if [ ! -s "$dir/directory-secret" ]; then
    ( umask 077; openssl rand -hex 16 > "$dir/directory-secret" )
  fi
  [ -s "$dir/port" ] || ls_free_port "$dir" > "$dir/port"
  [ -s "$dir/proxy-port" ] || ls_free_port "$dir" > "$dir/proxy-port"
  [ -s "$dir/directory-port" ] || ls_free_port "$dir" > "$dir/directory-port"
  # The conference service's pages (it moves them and rewrites the file
  # when the port is taken).
  [ -s "$dir/pages-port" ] || ls_free_port "$dir" > "$dir/pages-port"
  if ls_is_ejabberd "$dir"; then ls_ejabberd_setup "$dir"; return; fi
  local as_root=false
  [ "$(id -u)" = 0 ] && as_root=true
  cat > "$dir/prosody.cfg.lua" <<CFG
run_as_root = $as_root
pidfile = "$dir/prosody.lock"
data_path = "$dir/data"
log = { { levels = { min = "info" }, to = "file", filename = "$dir/prosody.log" } }
modules_enabled = { "roster", "saslauth", "tls", "disco", "ping", "posix", "groups", "vcard", "adhoc", "admin_adhoc" }
modules_disabled = { "s2s" }
interfaces = { "127.0.0.1" }
c2s_ports = { $(ls_port "$dir") }
c2s_direct_tls_ports = { }
s2s_ports = { }
proxy65_ports = { $(cat "$dir/proxy-port") }
proxy65_interfaces = { "127.0.0.1" }
component_ports = { $(cat "$dir/directory-port") }
component_interfaces = { "127.0.0.1" }
c2s_require_encryption = true
allow_unencrypted_plain_auth = false
authentication = "internal_plain"
storage = "internal"
groups_file = "$dir/groups.txt"
admins = { "conference@$LS_DOMAIN" }
VirtualHost "$LS_DOMAIN"
  ssl = { key = "$dir/server.key", certificate = "$dir/server.pem" }
-- Conference rooms: made and configured by the conference service only.
Component "conference.$LS_DOMAIN" "muc"
  restrict_room_creation = true
  muc_room_locking = false
  muc_room_default_persistent = true
  muc_room_default_public = false
  muc_room_default_members_only = true
  max_history_messages = 200
-- File transfers between the users go through this SOCKS5 proxy.
Component "proxy.$LS_DOMAIN" "proxy65"
  proxy65_address = "127.0.0.1"
  proxy65_acl = { "$LS_DOMAIN" }
-- The user directory: the conference service connects as this component.
Component "directory.$LS_DOMAIN"
  component_secret = "$(cat "$dir/directory-secret")"
CFG
}

# ls_ejabberd_setup DIR: the ejabberd's node name, cookie, distribution port
# and configuration.
ls_ejabberd_setup() {
  local dir="$1"
  mkdir -p "$dir/spool" "$dir/logs"
  chmod 700 "$dir/spool" "$dir/logs"
  [ -s "$dir/node" ] || echo "ls-$(printf '%s' "$dir" | md5sum | cut -c1-12)@$LS_DOMAIN" > "$dir/node"
  # The node's cookie where Erlang looks for it, in a home of the node's
  # own: never on a command line, where any local user would read it.
  mkdir -p "$dir/erlang"
  chmod 700 "$dir/erlang"
  if [ ! -s "$dir/erlang/.erlang.cookie" ]; then
    ( umask 077; openssl rand -hex 16 | tr -d '\n' > "$dir/erlang/.erlang.cookie" )
    chmod 400 "$dir/erlang/.erlang.cookie"
  fi
  [ -s "$dir/dist-port" ] || ls_free_port "$dir" > "$dir/dist-port"
  ls_ejabberd_config "$dir"
}

# ls_ejabberd_config DIR: ejabberd.yml and ejabberdctl.cfg from the port files.
ls_ejabberd_config() {
  local dir="$1"
  # Distribution on the folder's own port without epmd, a cookie of its
  # own; as the calling user (the package's script would switch users).
  # Schedulers that sleep when idle: spinning ones boot slowly on a busy
  # machine.
  ( umask 077; cat > "$dir/ejabberdctl.cfg" <<CTL
ERL_DIST_PORT=$(cat "$dir/dist-port")
EXEC_CMD=as_current_user
ERL_OPTIONS="+sbwt none +sbwtdcpu none +sbwtdio none"
CTL
  )
  ( umask 077; cat > "$dir/ejabberd.yml" <<CFG
hosts:
  - $LS_DOMAIN
loglevel: info
certfiles:
  - "$dir/server.pem"
  - "$dir/server.key"
  - "$dir/ca.pem"
listen:
  -
    port: $(ls_port "$dir")
    ip: "127.0.0.1"
    module: ejabberd_c2s
    starttls_required: true
  -
    port: $(cat "$dir/directory-port")
    ip: "127.0.0.1"
    module: ejabberd_service
    hosts:
      "directory.$LS_DOMAIN":
        password: "$(cat "$dir/directory-secret")"
s2s_access: none
acl:
  local:
    user_regexp: ""
  admin:
    user: "conference@$LS_DOMAIN"
access_rules:
  local:
    allow: local
  c2s:
    allow: all
  configure:
    allow: admin
  muc_create:
    allow: admin
modules:
  mod_adhoc: {}
  mod_admin_extra: {}
  mod_configure: {}
  mod_disco: {}
  mod_ping: {}
  mod_roster: {}
  mod_vcard:
    search: false
  # Conference rooms: made and configured by the conference service only.
  mod_muc:
    host: "conference.$LS_DOMAIN"
    access_create: muc_create
    history_size: 200
    default_room_options:
      persistent: true
      public: false
      members_only: true
  # File transfers between the users go through this SOCKS5 proxy.
  mod_proxy65:
    host: "proxy.$LS_DOMAIN"
    ip: "127.0.0.1"
    hostname: "127.0.0.1"
    port: $(cat "$dir/proxy-port")
    access: local
CFG
  )
}

# ls_ctl DIR WORD...: one ejabberdctl command on DIR's node.
ls_ctl() {
  local dir="$1"; shift
  HOME="$dir/erlang" "$LS_EJABBERDCTL" --config "$dir/ejabberd.yml" --ctl-config "$dir/ejabberdctl.cfg" \
    --spool "$dir/spool" --logs "$dir/logs" --node "$(cat "$dir/node")" "$@" </dev/null 8>&- 9>&-
}

# ls_ejabberd_fill DIR: the accounts, contacts and profiles a running
# ejabberd does not have yet (DIR/filled lists what was made: a password
# or card changed on the server since stays).
ls_ejabberd_fill() {
  local dir="$1" n m out pids=() failed=0
  ls_fill_step() {  # ls_fill_step DIR NAME WORD...
    local d="$1" name="$2"; shift 2
    grep -qxF -- "$name" "$d/filled" 2>/dev/null && return 0
    out="$(ls_ctl "$d" "$@" 2>&1)" && return 0
    case "$out" in *"already registered"*) return 0 ;; esac
    echo "local_server: ejabberdctl $1: $out" >&2
    return 1
  }
  # Accounts first: the roster items and cards belong to them.
  ls_fill_step "$dir" account-conference register conference "$LS_DOMAIN" "$(cat "$dir/service-password")" &
  pids+=($!)
  for n in $LS_DEMOS; do
    ls_fill_step "$dir" "account-demo$n" register "demo$n" "$LS_DOMAIN" "$(ls_password "$dir" $n)" &
    pids+=($!)
  done
  for m in "${pids[@]}"; do wait "$m" || failed=1; done
  [ "$failed" = 0 ] || return 1
  { echo account-conference; for n in $LS_DEMOS; do echo "account-demo$n"; done; } >> "$dir/filled"
  # Everyone of the group in everyone else's roster, both subscribed, as
  # prosody's groups file gives them.
  local who=(conference) name steps=()
  for n in $LS_DEMOS; do who+=("demo$n"); done
  pids=()
  for n in "${who[@]}"; do
    for m in "${who[@]}"; do
      [ "$n" != "$m" ] || continue
      case "$m" in conference) name=Conferences ;; *) name="$(ls_demo_name "${m#demo}")" ;; esac
      ls_fill_step "$dir" "roster-$n-$m" add_rosteritem "$n" "$LS_DOMAIN" "$m" "$LS_DOMAIN" "$name" Demo both &
      pids+=($!); steps+=("roster-$n-$m")
    done
  done
  # Each demo account's profile carries its display name.
  for n in $LS_DEMOS; do
    ls_fill_step "$dir" "card-demo$n" set_vcard "demo$n" "$LS_DOMAIN" FN "$(ls_demo_name $n)" &
    pids+=($!); steps+=("card-demo$n")
    ls_fill_step "$dir" "nick-demo$n" set_vcard "demo$n" "$LS_DOMAIN" NICKNAME "$(ls_demo_name $n)" &
    pids+=($!); steps+=("nick-demo$n")
  done
  local i
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then echo "${steps[$i]}" >> "$dir/filled"; else failed=1; fi
  done
  [ "$failed" = 0 ]
}

ls_accepts() {  # ls_accepts PORT
  python3 -c "import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(s.connect_ex(('127.0.0.1',$1)))"
}

# ls_ours DIR PID: PID is a prosody serving DIR's configuration (a finished
# server's number may have been given to another process since).
# For ejabberd PID is the ejabberdctl that leads the session of its node.
ls_ours() {
  local cmdline file=prosody.cfg.lua
  ls_is_ejabberd "$1" && file=ejabberd.yml
  [ -n "$2" ] && cmdline="$(tr '\0' ' ' 2>/dev/null <"/proc/$2/cmdline")" || return 1
  grep -qF -- "$1/$file" <<<"$cmdline"
}

ls_name() { ls_xmpp "$1"; }  # the server's name in messages
ls_pidfile() { if ls_is_ejabberd "$1"; then echo "$1/ejabberd.pid"; else echo "$1/prosody.pid"; fi; }

ls_running() {
  local pid
  pid="$(cat "$(ls_pidfile "$1")" 2>/dev/null)" || return 1
  ls_ours "$1" "$pid"
}

# ls_alive PID: process PID runs (a zombie does not).
ls_alive() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat%% *}" != Z ]
}

# ls_session_pids PID: the processes of the session PID leads.
ls_session_pids() { ps -o pid= -s "$1" 2>/dev/null; }

# ls_listens DIR: DIR's prosody itself listens on DIR's port (another
# program may hold the port, and a prosody that could not bind it runs on).
ls_listens() {
  local dir="$1" pid hex inode pids p
  pid="$(cat "$(ls_pidfile "$dir")" 2>/dev/null)" || return 1
  ls_ours "$dir" "$pid" || return 1
  # ejabberd's node is a child of its ejabberdctl, in its session.
  pids="$pid"
  ! ls_is_ejabberd "$dir" || pids="$(ls_session_pids "$pid")"
  hex="$(printf '%04X' "$(ls_port "$dir")")"
  for inode in $(awk -v p=":$hex" '$2 ~ (p "$") && $4 == "0A" { print $10 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    for p in $pids; do
      # find -quit, not a pipe: under pipefail the pipe could fail on a match.
      if [ -n "$(find "/proc/$p/fd" -maxdepth 1 -lname "socket:\[$inode\]" -print -quit 2>/dev/null)" ]; then return 0; fi
    done
  done
  return 1
}

# ls_launch DIR: prosody on DIR's port in a new session, so that signals to
# the terminal or the process group of whoever started it never reach it.
ls_launch() {
  local dir="$1"
  if ls_is_ejabberd "$dir"; then
    ( HOME="$dir/erlang" exec setsid "$LS_EJABBERDCTL" --config "$dir/ejabberd.yml" --ctl-config "$dir/ejabberdctl.cfg" \
        --spool "$dir/spool" --logs "$dir/logs" --node "$(cat "$dir/node")" foreground \
        </dev/null >"$dir/stdout.txt" 2>&1 8>&- 9>&- ) &
    echo $! > "$dir/ejabberd.pid"
    return
  fi
  # prosody's own pid file is its lock: prosody.pid has one writer, this
  # launch, and is never read while prosody rewrites it (folders set up
  # before named one file for both).
  sed -i "s|^pidfile = \".*/prosody.pid\"$|pidfile = \"$dir/prosody.lock\"|" "$dir/prosody.cfg.lua"
  ( exec setsid "$LS_PROSODY" --config "$dir/prosody.cfg.lua" -F </dev/null >"$dir/stdout.txt" 2>&1 8>&- 9>&- ) &
  echo $! > "$dir/prosody.pid"
}

# ls_set_ports DIR: the configuration's three ports from the port files;
# the rest of it, lines added to it since the set-up included, stays.
ls_set_ports() {
  local dir="$1"
  if ls_is_ejabberd "$dir"; then ls_ejabberd_config "$dir"; return; fi
  grep -q '^component_ports = { [0-9]* }$' "$dir/prosody.cfg.lua" 2>/dev/null || { ls_setup "$dir"; return; }
  sed -i -e "s/^c2s_ports = { [0-9]* }$/c2s_ports = { $(ls_port "$dir") }/" \
    -e "s/^proxy65_ports = { [0-9]* }$/proxy65_ports = { $(cat "$dir/proxy-port") }/" \
    -e "s/^component_ports = { [0-9]* }$/component_ports = { $(cat "$dir/directory-port") }/" \
    "$dir/prosody.cfg.lua"
}

ls_start() {
  local dir="$1" i name prog logs waits=200 starts launched ejabberd=false
  name="$(ls_name "$dir")"
  [ "$name" != ejabberd ] || ejabberd=true
  if $ejabberd; then
    prog="$LS_EJABBERDCTL" logs="$dir/logs/ejabberd.log"
    # ejabberd boots in seconds, more on a busy machine.
    waits=1200
  else
    prog="$LS_PROSODY" logs="$dir/prosody.log"
  fi
  if ls_running "$dir"; then
    if ls_listens "$dir"; then
      ls_confd_start "$dir"
      ls_keeper "$dir"
      return 0
    fi
    echo "local_server: the running $name (process $(cat "$(ls_pidfile "$dir")")) does not listen on" \
      "port $(ls_port "$dir"); it is stopped and started again" >&2
    ls_stop "$dir"
  fi
  [ -x "$prog" ] || { echo "local_server: $name is not installed at $prog" >&2; return 1; }
  local try
  # A server that ends while starting, or runs without listening (its port
  # taken by another program meanwhile), is started again on a new port.
  for try in 1 2 3; do
    # A port taken by something else since the set-up: pick another one.
    if ls_accepts "$(ls_port "$dir")"; then ls_free_port "$dir" > "$dir/port"; ls_set_ports "$dir"; fi
    if ls_accepts "$(cat "$dir/proxy-port")"; then ls_free_port "$dir" > "$dir/proxy-port"; ls_set_ports "$dir"; fi
    if ls_accepts "$(cat "$dir/directory-port")"; then ls_free_port "$dir" > "$dir/directory-port"; ls_set_ports "$dir"; fi
    if $ejabberd && ls_accepts "$(cat "$dir/dist-port")"; then
      ls_free_port "$dir" > "$dir/dist-port"; ls_set_ports "$dir"
    fi
    starts="$(grep -c ' is started in the node ' "$logs" 2>/dev/null)" || starts=0
    ls_launch "$dir"
    # Until its launch has become the server, the process's command line is
    # this shell's: whether it still runs is asked of the process itself.
    launched="$(cat "$(ls_pidfile "$dir")")"
    for i in $(seq 1 $waits); do
      # ejabberd takes commands once its node says it started.
      if ls_listens "$dir" && { ! $ejabberd ||
           [ "$(grep -c ' is started in the node ' "$logs" 2>/dev/null)" -gt "$starts" ]; }; then
        if $ejabberd && ! ls_ejabberd_fill "$dir"; then
          echo "local_server: ejabberd could not be given its accounts; see $logs" >&2
          ls_stop "$dir"
          return 1
        fi
        ls_confd_start "$dir"
        ls_keeper "$dir"
        return 0
      fi
      ls_alive "$launched" || break
      sleep 0.05
    done
    if ls_alive "$launched"; then
      echo "local_server: $name does not listen on port $(ls_port "$dir"); it is stopped and" \
        "started again on another port" >&2
      ls_stop "$dir"
    else
      echo "local_server: $name ended; see $logs and $dir/stdout.txt" >&2
    fi
    ls_free_port "$dir" > "$dir/port"; ls_free_port "$dir" > "$dir/proxy-port"; ls_free_port "$dir" > "$dir/directory-port"
    ! $ejabberd || ls_free_port "$dir" > "$dir/dist-port"
    ls_set_ports "$dir"
  done
  echo "local_server: $name did not start; see $logs and $dir/stdout.txt" >&2
  return 1
}

# ls_confd_ours DIR PID: PID is the conference service of DIR.
ls_confd_ours() {
  local cmdline
  [ -n "$2" ] && cmdline="$(tr '\0' ' ' 2>/dev/null <"/proc/$2/cmdline")" || return 1
  grep -qF -- "parlavo-confd $1 " <<<"$cmdline"
}

ls_confd_running() { ls_confd_ours "$1" "$(cat "$1/confd.pid" 2>/dev/null)"; }

# ls_confd_start DIR: the conference service of DIR, unless it runs.
ls_confd_start() {
  local dir="$1"
  ls_confd_running "$dir" && return 0
  if [ ! -x "$LS_CONFD" ]; then
    echo "local_server: no conference service at $LS_CONFD; conferences are not available" >&2
    return 0
  fi
  # The service carries no sound: it gets silent virtual devices, never the
  # user's sound server nor a test's recording files.
  local before i
  before="$(grep -c 'pages on port' "$dir/confd.log" 2>/dev/null)" || before=0
  ( exec env -u PARLAVO_AUDIO_RECORD -u PARLAVO_AUDIO_SOURCE -u PARLAVO_AUDIO_TONE PARLAVO_AUDIO=virtual \
      setsid "$LS_CONFD" "$dir" </dev/null >>"$dir/confd.log" 2>&1 8>&- 9>&- ) &
  local pid=$!
  echo "$pid" > "$dir/confd.pid"
  # Its pages listen before clients' settings name their port (it moves them
  # when the set-up's port was taken meanwhile).
  for i in $(seq 1 200); do
    [ "$(grep -c 'pages on port' "$dir/confd.log" 2>/dev/null)" -gt "$before" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
}

ls_confd_stop() {
  local dir="$1" pid i
  pid="$(cat "$dir/confd.pid" 2>/dev/null)" || return 0
  if ls_confd_ours "$dir" "$pid"; then
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 100); do ls_confd_ours "$dir" "$pid" || break; sleep 0.05; done
    if ls_confd_ours "$dir" "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/confd.pid"
}

ls_stop() {
  local dir="$1" pid i
  ls_confd_stop "$dir"
  if ls_is_ejabberd "$dir"; then ls_ejabberd_stop "$dir"; return; fi
  pid="$(cat "$dir/prosody.pid" 2>/dev/null)" || return 0
  if ls_ours "$dir" "$pid"; then
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 100); do ls_ours "$dir" "$pid" || break; sleep 0.05; done
    if ls_ours "$dir" "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/prosody.pid"
}

# ls_ejabberd_stop DIR: the session its ejabberdctl leads, the node in it.
ls_ejabberd_stop() {
  local dir="$1" pid i
  pid="$(cat "$dir/ejabberd.pid" 2>/dev/null)" || return 0
  if ls_ours "$dir" "$pid"; then
    kill -CONT -- -"$pid" 2>/dev/null || true
    kill -- -"$pid" 2>/dev/null || true
    for i in $(seq 1 200); do [ -n "$(ls_session_pids "$pid")" ] || break; sleep 0.05; done
    if [ -n "$(ls_session_pids "$pid")" ]; then kill -9 -- -"$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/ejabberd.pid"
}

# ls_started PID: the start time of process PID (from /proc), empty when
# it does not run.
ls_started() {
  local line rest
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  rest="${line##*) }"
  # shellcheck disable=SC2086
  set -- $rest
  echo "${20}"
}

# ls_clients DIR: the number of listed clients that still run; the entries
# of those that do not are removed. Called under the lock.
ls_clients() {
  local dir="$1" f pid live=0
  for f in "$dir/clients"/*; do
    [ -e "$f" ] || continue
    pid="$(basename "$f")"
    if [ -n "$(ls_started "$pid")" ] && [ "$(ls_started "$pid")" = "$(cat "$f" 2>/dev/null)" ]; then
      live=$((live + 1))
    else
      rm -f "$f"
    fi
  done
  echo "$live"
}

# ls_locked DIR COMMAND...: runs COMMAND while holding DIR's lock.
ls_locked() {
  local dir="$1"; shift
  mkdir -p "$dir/clients"
  { flock 8 && "$@"; } 8>"$dir/clients.lock"
}

ls_add_client() {  # ls_add_client DIR PID (under the lock)
  local started
  started="$(ls_started "$2")"
  [ -n "$started" ] || { echo "local_server: process $2 does not run" >&2; return 1; }
  echo "$started" > "$1/clients/$2"
  ls_keeper "$1"
}

ls_remove_client() {  # ls_remove_client DIR PID (under the lock)
  rm -f "$1/clients/$2"
  [ "$(ls_clients "$1")" = 0 ] || return 0
  ls_stop "$1"
  # Its keeper has nothing left to look after.
  local keeper
  if keeper="$(ls_keeper_pid "$1")"; then kill "$keeper" 2>/dev/null || true; fi
  rm -f "$1/keeper.pid"
}

ls_open_locked() { ls_start "$1" && ls_add_client "$1" "$2"; }
ls_open() { ls_locked "$1" ls_open_locked "$1" "$2"; }
ls_join() { ls_locked "$1" ls_add_client "$1" "$2"; }
ls_leave() { ls_locked "$1" ls_remove_client "$1" "$2"; }

# ls_keeper_pid DIR: the process id of DIR's keeper, false when none runs.
ls_keeper_pid() {
  local pid cmdline
  pid="$(cat "$1/keeper.pid" 2>/dev/null)" || return 1
  [ -n "$pid" ] && cmdline="$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" &&
    grep -qF -- "ls-keeper $LS_SELF $1" <<<"$cmdline" || return 1
  echo "$pid"
}

# ls_keeper DIR: a keeper runs while the server has clients.
ls_keeper() {
  local dir="$1"
  [ "$(ls_clients "$dir")" != 0 ] || return 0
  ! ls_keeper_pid "$dir" >/dev/null || return 0
  ( exec setsid bash -c 'echo $$ > "$2/keeper.pid" && source "$1" && ls_keep "$2"' ls-keeper "$LS_SELF" "$dir" \
      </dev/null >>"$dir/keeper.log" 2>&1 8>&- 9>&- ) &
  # Written here too, so that a second call at once sees it.
  echo $! > "$dir/keeper.pid"
}

# The keeper's loop: ends with the server, or ends it when no client is left.
ls_keep() {
  local dir="$1" live
  while sleep 1; do
    [ -d "$dir/clients" ] || return 0  # the folder was removed with its server
    exec 8>"$dir/clients.lock"
    flock 8
    if ! ls_running "$dir"; then
      ls_confd_stop "$dir"
      rm -f "$dir/keeper.pid"; exec 8>&-; return 0
    fi
    live="$(ls_clients "$dir")"
    if [ "$live" = 0 ]; then
      echo "$(date '+%F %T') no client runs any more; the server stops"
      ls_stop "$dir"
      rm -f "$dir/keeper.pid"; exec 8>&-; return 0
    fi
    exec 8>&-
  done
}

# The client's scrambled form of a password (each UTF-16 unit XOR the next
# unit of the key, four hex digits).
# The text goes to python through its environment, never its arguments
# (which every user of the machine can read).
ls_scramble() {  # ls_scramble TEXT KEY
  LS_TEXT="$1" LS_KEY="$2" python3 - <<'PY'
import os
text, key = os.environ["LS_TEXT"], os.environ["LS_KEY"]
t = text.encode('utf-16-le'); k = key.encode('utf-16-le')
tu = [int.from_bytes(t[i:i+2], 'little') for i in range(0, len(t), 2)]
ku = [int.from_bytes(k[i:i+2], 'little') for i in range(0, len(k), 2)]
print(''.join('%04x' % (u ^ ku[i % len(ku)] if ku else u) for i, u in enumerate(tu)))
PY
}

ls_client_home() {  # ls_client_home DIR N HOME [auto-login: true|false]
  local dir="$1" n="$2" home="$3" auto="${4:-false}"
  local me pw peers=() m
  me="$(ls_account "$dir" "$n")"
  pw="$(ls_scramble "$(ls_password "$dir" "$n")" "$me")"
  for m in $LS_DEMOS; do
    [ "$m" = "$n" ] || peers+=("$(ls_account "$dir" "$m")=$(ls_demo_name "$m")")
  done
  mkdir -p "$home/.parlavo/accounts" "$home/run"
  chmod 700 "$home" "$home/.parlavo" "$home/.parlavo/accounts" "$home/run"
  LS_PW="$pw" python3 - "$home/.parlavo/parlavorc" "$me" "$(ls_port "$dir")" "$dir/ca.pem" "$auto" \
    "$(cat "$dir/pages-port" 2>/dev/null)" <<'PY' || return 1
import json, os, sys
path, me, port, ca, auto, pages = sys.argv[1:]
pw = os.environ["LS_PW"]
root = {}
if os.path.exists(path):
    try:
        with open(path) as f: root = json.load(f)
    except Exception:
        sys.exit("%s is damaged; it is left as it is" % path)
opts = root.setdefault("options", {})
opts.update({"connection.domain": "localhost", "connection.domain.port": int(port),
             "engine.transport.tls.caFile": ca, "engine.transport.dtls.enabled": "on",
             "agent.login.auto": auto == "true", "run.wizard": False,
             # Quitting asks nothing: run.sh ends a client on Ctrl+C through its quit.
             "options.ui.quit.auto-popup": True})
if pages.isdigit():
    opts["connection.conference.port"] = int(pages)
logins = [l for l in root.get("logins", []) if l.get("login") != me]
root["logins"] = [{"login": me, "password": pw}] + logins
tmp = path + ".tmp"
fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f: json.dump(root, f, indent=1)
os.replace(tmp, path)
PY
  # The other demo accounts in the contact list (they are also on the
  # server's shared roster group).
  local contacts="$home/.parlavo/accounts/$me.json"
  python3 - "$contacts" "${peers[@]}" <<'PY' || return 1
import json, os, sys
path, peers = sys.argv[1], [p.split("=", 1) for p in sys.argv[2:]]
root = {}
if os.path.exists(path):
    try:
        with open(path) as f: root = json.load(f)
    except Exception:
        sys.exit("%s is damaged; it is left as it is" % path)
jids = [jid for jid, _ in peers]
contacts = [c for c in root.get("contacts", []) if c.get("jid") not in jids]
contacts += [{"jid": jid, "name": name, "group": "Demo"} for jid, name in peers]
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
