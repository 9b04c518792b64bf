#!/usr/bin/env bash
# Checks the operator examples with the tools that will read them:
#   operator_examples_test.sh prometheus EXAMPLES_DIR   promtool: config, rules, rule tests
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
*)
  echo "usage: $0 prometheus EXAMPLES_DIR" >&2
  exit 2
  ;;
esac
