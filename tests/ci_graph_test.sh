#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI's graph of stages (.ci/graph.sh): a stage fails at the first command
# that fails, not only on its last, a step likewise, and a stage after a
# failed one is skipped; called in a condition, where bash would ignore
# set -e in every stage, the graph refuses to run.
#   ci_graph_test.sh SOURCE
set -u
src=$1
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp

# One graph run in a shell of its own, as .ci/run drives it; prints its
# status and each stage's state.
run_graph() { # run_graph HOW: alone | condition
  bash -c '
    set -euo pipefail
    . "$1/.ci/graph.sh"
    graph_init 2 0 "$2/logs-$3"
    fails_midway() { false; touch "$2/midway-ran"; }
    fails_in_pipe() { false | cat; touch "$2/pipe-ran"; }
    passes() { touch "$2/passes-ran"; }
    stage midway -- fails_midway "$1" "$2"
    stage pipe -- fails_in_pipe "$1" "$2"
    stage after-midway --after midway -- passes "$1" "$2"
    stage alone -- passes "$1" "$2"
    if [ "$3" = alone ]; then
      set +e
      graph_run
      status=$?
      set -e
    else
      status=0
      graph_run || status=$?
    fi
    echo "status=$status"
    for i in "${!g_names[@]}"; do echo "${g_names[$i]}=${g_state[$i]}"; done
  ' graph "$src" "$tmp" "$1" 2>"$tmp/err-$1"
}

out=$(run_graph alone)
for want in "status=1" "midway=failed" "pipe=failed" "after-midway=skipped" "alone=passed"; do
  grep -qx "$want" <<<"$out" || failed "alone: $want expected, got: $(tr '\n' ' ' <<<"$out")"
done
[ ! -e "$tmp/midway-ran" ] || failed "a stage went on after a command that failed"
[ ! -e "$tmp/pipe-ran" ] || failed "a stage went on after a pipe that failed"
[ -e "$tmp/passes-ran" ] || failed "the stage that passes did not run"

rm -f "$tmp"/*-ran
out=$(run_graph condition)
grep -qx "status=2" <<<"$out" || failed "in a condition: status 2 expected, got: $(tr '\n' ' ' <<<"$out")"
grep -q "graph_run: called in a condition" "$tmp/err-condition" ||
  failed "in a condition: not said: $(cat "$tmp/err-condition")"
[ ! -e "$tmp/passes-ran" ] || failed "in a condition, a stage ran"

# A step (run in the foreground) fails at its first failed command too.
out=$(bash -c '
  set -euo pipefail
  . "$1/.ci/graph.sh"
  graph_init 1 0 "$2/logs-step"
  fails_midway() { false; touch "$2/step-ran"; }
  status=0
  set +e
  graph_step first fails_midway "$1" "$2"
  status=$?
  set -e
  echo "status=$status state=${g_state[0]}"
' step "$src" "$tmp" 2>&1)
grep -q "status=1 state=failed" <<<"$out" || failed "a step that fails midway: $out"
[ ! -e "$tmp/step-ran" ] || failed "a step went on after a command that failed"

[ $fail == 0 ] && echo "ci_graph_test: all passed"
exit $fail
