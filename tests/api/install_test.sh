#!/usr/bin/env bash
# Builds the project as a Debian packager would (plain Release build, no
# tests, multiarch library directory, LAGM_BUILD_EXPORTER given), installs it
# into a temporary prefix and removes the build tree. Then checks that
# nothing installed refers to the build tree, that lagmctl and lagm-exporter
# find the libraries through their relative rpath, and builds and runs a C
# client twice: through pkg-config and through find_package. First, what
# LAGM_BUILD_EXPORTER does where pkg-config finds no cpp-httplib.
#   install_test.sh SOURCE_DIR CLIENT_DIR CC CXX CMAKE ON|OFF
set -euo pipefail
source_dir="$1" client_src="$2" cc="$3" cxx="$4" cmake="$5" exporter="$6"
libdir=lib/x86_64-linux-gnu
expected="init_done=1 name=lagm_kvs_ptn4 key=410000000000000a"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# configure DIR ARGS...: a configure of the project into DIR, its output in
# DIR.log; its exit status.
configure() {
  local dir="$1"
  shift
  "$cmake" -S "$source_dir" -B "$dir" -DLAGM_BUILD_TESTS=OFF -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir.log" 2>&1
}
# Whether the Makefiles of the configured DIR build lagm-exporter.
has_exporter() { "$cmake" --build "$1" --target help | grep '^\.\.\. lagm-exporter$' >/dev/null; }

mkdir "$tmp/no-pc"
export PKG_CONFIG_LIBDIR="$tmp/no-pc"
! configure "$tmp/mode-on" -DLAGM_BUILD_EXPORTER=ON || fail "ON configured without cpp-httplib"
grep -q "LAGM_BUILD_EXPORTER=ON.*libcpp-httplib-dev" <(tr -s ' \n' ' ' <"$tmp/mode-on.log") ||
  fail "ON without cpp-httplib does not name libcpp-httplib-dev: $(cat "$tmp/mode-on.log")"
configure "$tmp/mode-auto" || fail "AUTO without cpp-httplib: $(cat "$tmp/mode-auto.log")"
grep -q "lagm-exporter: not built.*libcpp-httplib-dev" "$tmp/mode-auto.log" ||
  fail "AUTO does not say why lagm-exporter is left out: $(cat "$tmp/mode-auto.log")"
! has_exporter "$tmp/mode-auto" || fail "AUTO without cpp-httplib builds lagm-exporter"
unset PKG_CONFIG_LIBDIR
configure "$tmp/mode-off" -DLAGM_BUILD_EXPORTER=OFF || fail "OFF: $(cat "$tmp/mode-off.log")"
! has_exporter "$tmp/mode-off" || fail "OFF builds lagm-exporter"
! grep -qi "httplib" "$tmp/mode-off.log" || fail "OFF looks for cpp-httplib: $(cat "$tmp/mode-off.log")"
rm -rf "$tmp"/mode-*

build="$tmp/build" prefix="$tmp/prefix"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR="$libdir" \
  -DLAGM_BUILD_EXPORTER="$exporter" || fail "configure: $(cat "$build.log")"
[ "$exporter" = OFF ] || has_exporter "$build" || fail "LAGM_BUILD_EXPORTER=ON builds no lagm-exporter"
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
if [ "$exporter" = ON ]; then
  out="$(env -u LD_LIBRARY_PATH "$prefix/bin/lagm-exporter" --version)" || fail "installed lagm-exporter: $out"
  echo "installed lagm-exporter: $out"
else
  [ ! -e "$prefix/bin/lagm-exporter" ] || fail "LAGM_BUILD_EXPORTER=OFF installed lagm-exporter"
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
