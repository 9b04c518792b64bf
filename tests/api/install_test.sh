#!/usr/bin/env bash
# Builds the project as a Debian packager would (plain Release build, no
# tests, prefix /usr, multiarch library directory, LAGM_BUILD_EXPORTER given),
# installs it into a temporary DESTDIR and removes the build tree. Then
# checks that nothing installed refers to the build tree, that lagmctl and
# lagm-exporter find the libraries through their relative rpath, that the
# man pages name only what is installed, that the systemd unit runs the
# installed exporter, that the platform's
# headers are off the library's include path, and builds and runs two C
# clients (of the library; of the platform components, by their headers'
# own names) twice: through pkg-config and through find_package. First,
# what LAGM_BUILD_EXPORTER does where pkg-config finds no cpp-httplib.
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

# The tree is installed as it would be in /usr, into DESTDIR root; it is
# used where it lies, in root/usr.
build="$tmp/build" root="$tmp/root" prefix="$tmp/root/usr"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="$libdir" \
  -DLAGM_BUILD_EXPORTER="$exporter" || fail "configure: $(cat "$build.log")"
[ "$exporter" = OFF ] || has_exporter "$build" || fail "LAGM_BUILD_EXPORTER=ON builds no lagm-exporter"
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >/dev/null
DESTDIR="$root" "$cmake" --install "$build" >/dev/null
rm -rf "$build"
! grep -rl -- "$build" "$root" || fail "these installed files name the build tree"

[ "$(ls "$root")" = usr ] || fail "installed outside /usr: $(ls "$root")"
[ -e "$prefix/$libdir/liblagm_kvs.so.1" ] || fail "no liblagm_kvs.so.1 in $libdir"
[ -z "$(find "$prefix/lib" -mindepth 1 -maxdepth 1 ! -name x86_64-linux-gnu ! -name systemd)" ] ||
  fail "files outside $libdir and systemd's units: $(ls "$prefix/lib")"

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
  # The example's unit, running the installed program.
  unit="$prefix/lib/systemd/system/lagm-exporter.service"
  [ -f "$unit" ] || fail "no lib/systemd/system/lagm-exporter.service"
  program="$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$unit")"
  [ "$program" = /usr/bin/lagm-exporter ] || fail "the installed unit runs '$program'"
  diff <(grep -v '^ExecStart=' "$unit") <(grep -v '^ExecStart=' "$source_dir/examples/systemd/lagm-exporter.service") ||
    fail "the installed unit is not the example's"
else
  [ -z "$(find "$root" -name 'lagm-exporter*')" ] ||
    fail "LAGM_BUILD_EXPORTER=OFF installed $(find "$root" -name 'lagm-exporter*')"
fi

# Every man page's SEE ALSO and FILES name what is installed: NAME (N) a man
# page, a path with a slash one under the prefix, a bare file name one in
# the documentation directory.
for page in "$prefix"/share/man/man1/*.1; do
  [ -e "$page" ] || continue
  names="$(awk '/^\.SH/ { keep = /^\.SH "?(SEE ALSO|FILES)/; next } keep' "$page" | sed 's/\\-/-/g')"
  [ -n "$names" ] || fail "${page##*/} has no SEE ALSO"
  while read -r macro name rest; do
    case "$macro $rest" in
      ".BR ("[1-8]")"*) want="share/man/man${rest:1:1}/$name.${rest:1:1}" ;;
      .I\ * | .IR\ *) case "$name" in */*) want="$name" ;; *) want="share/doc/lagm_kvs/$name" ;; esac ;;
      *) continue ;;
    esac
    [ -e "$prefix/$want" ] || fail "${page##*/} names $name, but $want is not installed"
    echo "${page##*/} names $want"
  done <<<"$names"
done

# check_client WHAT PROGRAM EXPECTED: runs a client of the installed tree as
# partition 4 and compares what it prints.
check_client() {
  local out
  out="$(LAGM_PTN_ID=4 LD_LIBRARY_PATH="$prefix/$libdir" "$2")"
  echo "$1: $out"
  [ "$out" = "$3" ] || fail "$1 printed: $out"
}
expected_platform="ptn=4 name=port-channel10"

# The library's headers are all lagm_*.h on its clients' include path; the
# platform components' headers, whose names are common ones, are in a
# directory of their own, on the include path of lagm_kvs_platform only
# (with the library's, which they use).
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
platform_dir="$prefix/include/lagm_kvs/platform"
[ "$(cd "$platform_dir" && echo *)" = "if_index.h ipq.h kvs.h kvs_admin.h pubr.h supv.h tlvu.h" ] ||
  fail "platform headers installed: $(ls "$platform_dir")"
for pc in lagm_kvs lagm_kvs_platform; do
  case "$(pkg-config --libs $pc)" in *rpath*) fail "pkg-config adds an rpath: $(pkg-config --libs $pc)" ;; esac
done
for flag in $(pkg-config --cflags-only-I lagm_kvs); do
  others="$(find "${flag#-I}" -maxdepth 1 -type f ! -name 'lagm_*.h')"
  [ -z "$others" ] || fail "pkg-config lagm_kvs puts on the include path: $others"
done
# The directories of pc's -I flags, resolved, one a line, sorted.
include_dirs() { for flag in $(pkg-config --cflags-only-I "$1"); do (cd "${flag#-I}" && pwd -P); done | sort; }
[ "$(include_dirs lagm_kvs_platform)" = "$( (include_dirs lagm_kvs; cd "$platform_dir" && pwd -P) | sort)" ] ||
  fail "pkg-config lagm_kvs_platform adds $(pkg-config --cflags-only-I lagm_kvs_platform)"
for h in "$platform_dir"/*.h; do echo "#include \"${h##*/}\""; done >"$tmp/all_platform.c"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -fsyntax-only "$tmp/all_platform.c" $(pkg-config --cflags lagm_kvs_platform) ||
  fail "the installed platform headers do not compile as C99 together"

# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$tmp/client_pc" "$client_src/client.c" \
  $(pkg-config --cflags --libs lagm_kvs)
check_client "pkg-config client" "$tmp/client_pc" "$expected"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$tmp/platform_client_pc" "$client_src/platform_client.c" \
  $(pkg-config --cflags --libs lagm_kvs_platform)
check_client "pkg-config platform client" "$tmp/platform_client_pc" "$expected_platform"

"$cmake" -S "$client_src" -B "$tmp/client_build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$tmp/client_build" >/dev/null
check_client "find_package client" "$tmp/client_build/client" "$expected"
check_client "find_package platform client" "$tmp/client_build/platform_client" "$expected_platform"
