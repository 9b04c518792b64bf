#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a C client
# twice: through pkg-config and through find_package.
set -euo pipefail
build="$1" client_src="$2" cc="$3" cmake="$4"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null

export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$tmp/client_pc" "$client_src/client.c" \
  $(pkg-config --cflags --libs lagm_kvs)
out="$(LAGM_PTN_ID=4 "$tmp/client_pc")"
echo "pkg-config client: $out"
[ "$out" = "init_done=1 name=lagm_kvs_ptn4 key=410000000000000a" ]

"$cmake" -S "$client_src" -B "$tmp/client_build" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$tmp/client_build" >/dev/null
out="$(LAGM_PTN_ID=4 LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/client_build/client")"
echo "find_package client: $out"
[ "$out" = "init_done=1 name=lagm_kvs_ptn4 key=410000000000000a" ]
