# Shared by run.sh and test.sh: configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${LC_JOBS:-$(nproc)}"
# Build trees share compiled objects through ccache, also across checkouts
# of the tree in other folders: paths are taken relative to the checkout and
# the working folder is left out of the hash (it only names debug paths).
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1

lc_configure() {  # lc_configure DIR [cmake options...]
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
}

lc_make() {  # lc_make DIR [targets...]
  local dir="$1"; shift
  if [ $# -gt 0 ]; then
    cmake --build "$ROOT/$dir" -j"$JOBS" --target "$@"
  else
    cmake --build "$ROOT/$dir" -j"$JOBS"
  fi
}

lc_build() {  # lc_build DIR [cmake options...]: configure and build everything
  lc_configure "$@"
  lc_make "$1"
}

lc_has_target() {  # lc_has_target DIR TARGET: the build tree DIR has TARGET
  # The whole list is read first: grep -q on a pipe would stop early and kill
  # ninja with SIGPIPE, which pipefail reports as "no such target".
  local targets
  targets="$(ninja -C "$ROOT/$1" -t targets all)" || return 2
  grep -q "^$2:" <<<"$targets"
}

lc_make_if_target() {  # lc_make_if_target DIR TARGET: build TARGET when the tree has it
  if lc_has_target "$1" "$2"; then
    lc_make "$1" "$2"
  fi
}
