#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh"
lc_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLC_BUILD_CLIENT=ON -DLC_BUILD_TESTS=OFF -DLC_BUILD_BENCH=OFF
exec "$ROOT/build/bin/Parlavo" "$@"
