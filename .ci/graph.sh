# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# CI's stages as a graph, sourced by .ci/run. A stage names the stages it
# comes after, the cores it keeps busy and the emulated machines it boots.
# It starts once every stage it comes after has passed and its cores and
# machines are free, so that independent stages run side by side and the
# machines never get fewer cores than they were measured with. A stage
# after one that failed does not run ("skipped"). Each stage writes to a
# log of its own; what it reports (note) is printed when it ends, the end of
# its log when it fails. At the end: every stage's start, end, seconds and
# result, and the critical path, the chain of stages that set the total.
#
#   graph_init CORES MACHINES LOG-DIR
#   graph_step NAME COMMAND [ARGS]   run now, in the foreground; in the table
#   stage NAME [--after "A B"] [--cores N] [--machines N] [--when TEST]
#         -- COMMAND [ARGS]              TEST, a command run once the stages
#                                        before have passed: where it fails,
#                                        the stage is not needed
#   graph_run                        every stage; 0 when all passed
#   graph_stop                       ends the stages still running (the
#                                    caller's EXIT trap: an interrupted run)
#
# graph_step and graph_run are called alone, never in a condition (f || x,
# if f, f && x): bash ignores set -e in all that a condition runs, the
# stages' subshells too however they set it, so that a stage would pass on
# its last command alone. Each refuses to run in one.
#
# A stage runs COMMAND in a subshell of the tree, under set -euo pipefail,
# with JOBS set to its cores (and CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL, which cmake --build and ctest take where no -j is
# given), STAGE_LOG naming its log; note TEXT prints TEXT with the stage's
# name when it ends.

g_steps="" g_names=() g_after=() g_cores=() g_machines=() g_cmds=()
g_state=() g_start=() g_end=() g_why=() g_pids=() g_when=()

graph_init() {
  g_total_cores=$1 g_total_machines=$2 g_logs=$3
  g_t0=$(date +%s)
  mkdir -p "$g_logs"
}

g_index() { # g_index NAME: the stage's number, or nothing
  local i
  for i in "${!g_names[@]}"; do
    [ "${g_names[$i]}" != "$1" ] || {
      echo "$i"
      return
    }
  done
}

g_clock() { date -u -d "@$1" +%H:%M:%S; }

note() { echo "$*" | tee -a "$g_logs/$STAGE_NAME.notes"; }

# g_errexit_holds: g_holds=1 where set -e works here, else 0, said. It is
# called alone, and its probe is an assignment: in a condition set -e
# would be ignored in the probe itself.
g_errexit_holds() {
  local probe
  probe=$(
    set +e
    (
      set -e
      false
      echo ignored
    ) 2>/dev/null
    echo .
  )
  g_holds=1
  [ "$probe" = . ] || {
    g_holds=0
    echo "${FUNCNAME[1]}: called in a condition, where bash ignores set -e in every stage: call it alone" >&2
  }
}

# g_unguarded COMMAND...: runs it with set -e off here, its status in
# g_rc, and set -e as it was: the command (a stage's subshell, which sets
# it again) is then in no condition.
g_unguarded() {
  local errexit=0
  [[ $- != *e* ]] || errexit=1
  set +e
  "$@"
  g_rc=$?
  ((errexit == 0)) || set -e
}

stage() {
  local name=$1 after="" cores=1 machines=0 when="" dep
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --after)
        after=$2
        shift 2
        ;;
      --cores)
        cores=$2
        shift 2
        ;;
      --machines)
        machines=$2
        shift 2
        ;;
      --when)
        when=$2
        shift 2
        ;;
      --)
        shift
        break
        ;;
      *)
        echo "stage $name: unknown option $1" >&2
        exit 2
        ;;
    esac
  done
  [ $# -gt 0 ] || {
    echo "stage $name: no command" >&2
    exit 2
  }
  # Every stage comes after the steps run before the graph.
  after="$g_steps $after"
  [ -z "$(g_index "$name")" ] || {
    echo "stage $name: named twice" >&2
    exit 2
  }
  # Only stages named before: the graph cannot loop.
  for dep in $after; do
    [ -n "$(g_index "$dep")" ] || {
      echo "stage $name: after $dep, which is not (yet) a stage" >&2
      exit 2
    }
  done
  ((cores >= 1)) || cores=1
  ((cores <= g_total_cores)) || cores=$g_total_cores
  ((machines <= g_total_machines)) || machines=$g_total_machines
  g_names+=("$name") g_after+=("$after") g_cores+=("$cores") g_machines+=("$machines")
  g_cmds+=("$(printf '%q ' "$@")")
  g_state+=(waiting) g_start+=(0) g_end+=(0) g_why+=("") g_when+=("$when")
}

# g_launch I: the stage's command in the background, in a process group of
# its own (job control), so that an interrupted run ends all of it.
g_launch() {
  local i=$1
  (
    set -euo pipefail
    STAGE_NAME=${g_names[$i]}
    export STAGE_LOG=$g_logs/${g_names[$i]}.log JOBS=${g_cores[$i]}
    export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS CTEST_PARALLEL_LEVEL=$JOBS
    eval "${g_cmds[$i]}"
  ) </dev/null >"$g_logs/${g_names[$i]}.log" 2>&1 &
}

g_report() { # g_report I: what the stage noted, or the end of its log
  local i=$1 name=${g_names[$1]}
  echo "== $(g_clock "${g_end[$i]}") ${g_state[$i]}: $name ($((g_end[i] - g_start[i])) s)"
  [ ! -f "$g_logs/$name.notes" ] || sed "s/^/$name: /" "$g_logs/$name.notes"
  if [ "${g_state[$i]}" = failed ]; then
    echo "-- the end of $name's log ($g_logs/$name.log):"
    tail -n 80 "$g_logs/$name.log"
    echo "--"
  fi
}

graph_step() {
  local name=$1 i rc=0
  shift
  stage "$name" -- "$@"
  g_steps="$g_steps $name"
  i=$(g_index "$name")
  g_errexit_holds
  ((g_holds == 1)) || return 2
  g_start[i]=$(date +%s)
  echo "== $(g_clock "${g_start[$i]}") $name"
  g_unguarded g_step_shell "$name" "$@"
  rc=$g_rc
  g_end[i]=$(date +%s)
  if [ $rc = 0 ]; then g_state[i]=passed; else g_state[i]=failed; fi
  g_report "$i"
  return $rc
}

g_step_shell() { # g_step_shell NAME COMMAND...: a step in its subshell
  (
    set -euo pipefail
    STAGE_NAME=$1
    shift
    "$@"
  )
}

graph_run() {
  local free_cores=$g_total_cores free_machines=$g_total_machines running=0
  local i dep ready pid rc held_cores held_machines
  local -A stage_of=()
  g_errexit_holds
  ((g_holds == 1)) || return 2
  set -m
  while :; do
    held_cores=0 held_machines=0
    for i in "${!g_names[@]}"; do
      [ "${g_state[$i]}" = waiting ] || continue
      ready=1
      for dep in ${g_after[$i]}; do
        case ${g_state[$(g_index "$dep")]} in
          passed) ;;
          failed | skipped)
            g_state[i]=skipped g_why[i]="after $dep, which did not pass"
            ready=0
            break
            ;;
          *) ready=0 ;;
        esac
      done
      if [ "${g_state[$i]}" = skipped ]; then
        g_start[i]=$(date +%s) g_end[i]=${g_start[$i]}
        echo "== skipped: ${g_names[$i]}: ${g_why[$i]}"
        continue
      fi
      [ $ready = 1 ] || continue
      # A stage with a condition that does not hold now is not needed: it
      # passes at once, and takes nothing.
      if [ -n "${g_when[$i]}" ] && ! eval "${g_when[$i]}"; then
        g_state[i]=passed g_why[i]="not needed" g_start[i]=$(date +%s) g_end[i]=${g_start[$i]}
        echo "== $(g_clock "${g_start[$i]}") not needed: ${g_names[$i]}"
        continue
      fi
      # A stage with machines that does not fit keeps its machines from
      # the stages declared after it, and where only cores are lacking its
      # cores too: the builds cannot keep it waiting for ever. A build that
      # does not fit holds nothing.
      if ((running > 0)) && ((g_cores[i] > free_cores - held_cores || (\
      g_machines[i] > 0 && g_machines[i] > free_machines - held_machines))); then
        if ((g_machines[i] > 0)); then
          if ((g_machines[i] <= free_machines - held_machines)); then
            held_cores=$((held_cores + g_cores[i]))
          fi
          held_machines=$((held_machines + g_machines[i]))
        fi
        continue
      fi
      g_launch "$i"
      pid=$!
      stage_of[$pid]=$i g_pids[i]=$pid
      g_state[i]=running g_start[i]=$(date +%s)
      free_cores=$((free_cores - g_cores[i])) free_machines=$((free_machines - g_machines[i]))
      running=$((running + 1))
      echo "== $(g_clock "${g_start[$i]}") start: ${g_names[$i]} (cores ${g_cores[$i]}, machines ${g_machines[$i]}; free now: cores $free_cores, machines $free_machines)"
    done
    ((running > 0)) || break
    rc=0 pid=""
    wait -n -p pid || rc=$?
    if [ -z "${pid:-}" ]; then
      # A stage that ended before the wait began, which job control has
      # told of already: wait -n knows of it no more, but its status is
      # kept by its process ID.
      for pid in "${g_pids[@]}"; do
        kill -0 "$pid" 2>/dev/null || break
      done
      rc=0
      wait "$pid" || rc=$?
    fi
    i=${stage_of[$pid]}
    unset "g_pids[$i]"
    g_end[i]=$(date +%s)
    if [ $rc = 0 ]; then g_state[i]=passed; else g_state[i]=failed; fi
    free_cores=$((free_cores + g_cores[i])) free_machines=$((free_machines + g_machines[i]))
    running=$((running - 1))
    g_report "$i"
  done
  set +m
  graph_table
  for i in "${!g_names[@]}"; do
    [ "${g_state[$i]}" = passed ] || return 1
  done
}

g_descendants() { # g_descendants PID: its children, theirs, and so on
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    g_descendants "$child"
  done
}

graph_stop() {
  # Each stage's process group, and whatever in it took a group of its own
  # (timeout does, for its command): all found before any is ended.
  local pid all=()
  for pid in "${g_pids[@]}"; do
    mapfile -t -O "${#all[@]}" all < <(g_descendants "$pid")
  done
  for pid in "${g_pids[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
  [ ${#all[@]} = 0 ] || kill "${all[@]}" 2>/dev/null || true
}

graph_table() {
  local i width=5 cur prev dep best last=0 t_end=0 chain="" why
  for i in "${!g_names[@]}"; do
    ((${#g_names[$i]} <= width)) || width=${#g_names[$i]}
    [ "${g_state[$i]}" = skipped ] || ((g_end[i] < t_end)) || {
      t_end=${g_end[$i]}
      last=$i
    }
  done
  echo
  echo "== stages (started $(g_clock "$g_t0") UTC; start and end from then, in m:ss; on $g_total_cores cores, $g_total_machines machines at once)"
  printf "%-${width}s %7s %7s %7s %5s %8s  %s\n" stage start end seconds cores machines result
  for i in "${!g_names[@]}"; do
    printf "%-${width}s %7s %7s %7s %5s %8s  %s\n" "${g_names[$i]}" \
      "$(g_minutes $((g_start[i] - g_t0)))" "$(g_minutes $((g_end[i] - g_t0)))" \
      $((g_end[i] - g_start[i])) "${g_cores[$i]}" "${g_machines[$i]}" \
      "${g_state[$i]}${g_why[$i]:+ (${g_why[$i]})}"
  done
  # The critical path, back from the stage that ended last: each stage's
  # link is the stage it came after that ended last; where it started
  # later than that (waiting for cores or machines), the stage whose end
  # freed them.
  # A stage is on it once: stages of no time (not needed, or over within
  # the second) may each end before the other starts.
  local -A seen=()
  cur=$last
  while [ -n "$cur" ]; do
    seen[$cur]=1
    prev="" best=-1 why=""
    for dep in ${g_after[$cur]}; do
      dep=$(g_index "$dep")
      [ -z "${seen[$dep]:-}" ] || continue
      ((g_end[dep] <= best)) || {
        best=${g_end[$dep]}
        prev=$dep
      }
    done
    if ((g_start[cur] > best)); then
      for i in "${!g_names[@]}"; do
        ((i != cur && g_end[i] <= g_start[cur] && g_end[i] > best)) || continue
        [ "${g_state[$i]}" != skipped ] || continue
        [ -z "${seen[$i]:-}" ] || continue
        best=${g_end[$i]} prev=$i why=" [waited for cores or machines]"
      done
    fi
    chain="${g_names[$cur]} ($((g_end[cur] - g_start[cur])) s)$why${chain:+ -> $chain}"
    cur=$prev
  done
  echo "== critical path ($(g_minutes $((t_end - g_t0))) in all): $chain"
}

g_minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
