#!/usr/bin/env bash
# Checks the operator examples with the tools that will read them:
#   operator_examples_test.sh prometheus EXAMPLES_DIR   promtool: config, rules, rule tests
#   operator_examples_test.sh systemd EXAMPLES_DIR      systemd-analyze verify of the unit
# Exits 77 (skipped) when the tool is not installed.
set -euo pipefail

what="$1"
examples="$2"

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "SKIPPED: $1 is not installed (Debian package $2)"
    exit 77
  fi
}

# A command that must succeed; its output is shown either way.
run() {
  echo "+ $*"
  "$@"
}

case "$what" in
prometheus)
  need promtool prometheus
  dir="$examples/prometheus"
  run promtool check config "$dir/prometheus.yml"
  run promtool check rules "$dir/lagm_rules.yml"
  run promtool test rules "$dir/lagm_rules_test.yml"
  ;;
systemd)
  need systemd-analyze systemd
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # verify wants the program to exist: the unit runs a stand-in from here.
  printf '#!/bin/sh\nexit 0\n' >"$work/lagm-exporter"
  chmod +x "$work/lagm-exporter"
  sed "s|/usr/bin/lagm-exporter|$work/lagm-exporter|" \
    "$examples/systemd/lagm-exporter.service" >"$work/lagm-exporter.service"
  echo "+ systemd-analyze verify lagm-exporter.service"
  # Unknown keys and bad values are warnings with exit status 0: any output fails.
  out="$(systemd-analyze verify "$work/lagm-exporter.service" 2>&1)" || { echo "$out"; exit 1; }
  if [ -n "$out" ]; then
    echo "$out"
    exit 1
  fi
  ;;
*)
  echo "usage: $0 prometheus|systemd EXAMPLES_DIR" >&2
  exit 2
  ;;
esac
