#!/usr/bin/env bash
# Builds the project as a Debian packager would (plain Release build, no
# tests, multiarch library directory), installs it into a temporary prefix
# and removes the build tree. Then checks that nothing installed refers to
# the build tree, that lagmctl finds the libraries through its relative
# rpath, and builds and runs a C client twice: through pkg-config and
# through find_package.
set -euo pipefail
source_dir="$1" client_src="$2" cc="$3" cxx="$4" cmake="$5"
libdir=lib/x86_64-linux-gnu
expected="init_done=1 name=lagm_kvs_ptn4 key=410000000000000a"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

build="$tmp/build" prefix="$tmp/prefix"
"$cmake" -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLAGM_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_LIBDIR="$libdir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >/dev/null
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
rm -rf "$build"

[ -e "$prefix/$libdir/liblagm_kvs.so.1" ] || fail "no liblagm_kvs.so.1 in $libdir"
[ -z "$(find "$prefix/lib" -mindepth 1 -maxdepth 1 ! -name x86_64-linux-gnu)" ] ||
  fail "files outside $libdir: $(ls "$prefix/lib")"

# Every rpath entry of an installed program or library is relative to it.
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file")" = $'\x7fELF' ] || continue
  paths="$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')"
  IFS=: read -r -a entries <<<"$paths"
  for entry in "${entries[@]}"; do
    case "$entry" in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "${file#"$prefix"/} has rpath entry '$entry'" ;;
    esac
  done
done < <(find "$prefix" -type f -print0)
if [ -e "$prefix/bin/lagmctl" ]; then
  out="$(env -u LD_LIBRARY_PATH LAGM_KVS_BACKEND=memory "$prefix/bin/lagmctl" schema)"
  [ "${out%%$'\n'*}" = "67 records" ] || fail "installed lagmctl schema printed: $out"
  echo "installed lagmctl: ${out%%$'\n'*}"
fi

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_libs="$(pkg-config --libs lagm_kvs)"
case "$pc_libs" in *rpath*) fail "pkg-config adds an rpath: $pc_libs" ;; esac
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$tmp/client_pc" "$client_src/client.c" \
  $(pkg-config --cflags lagm_kvs) $pc_libs
out="$(LAGM_PTN_ID=4 LD_LIBRARY_PATH="$prefix/$libdir" "$tmp/client_pc")"
echo "pkg-config client: $out"
[ "$out" = "$expected" ] || fail "pkg-config client printed: $out"

"$cmake" -S "$client_src" -B "$tmp/client_build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$tmp/client_build" >/dev/null
out="$(LAGM_PTN_ID=4 LD_LIBRARY_PATH="$prefix/$libdir" "$tmp/client_build/client")"
echo "find_package client: $out"
[ "$out" = "$expected" ] || fail "find_package client printed: $out"
