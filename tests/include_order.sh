#!/bin/bash
# SPDX-License-Identifier: MIT
# The layout's one rule: a folder includes only folders below it in this
# list, nothing includes a program, and no two folders include each other;
# inside a folder, no two modules (a header and its source) include each
# other, however many steps apart. Prints each include that goes up or
# sideways and each loop of modules; fails when there is one.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
# Lowest first.
order=(base calendar tz host report run zone follow schedule status cmd)
rank() {
  local i
  for i in "${!order[@]}"; do
    [[ ${order[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}
bad=0
checked=0
edges=()
while IFS= read -r file; do
  from=${file%%/*}
  from_rank=$(rank "$from")
  if [[ $from_rank == -1 ]]; then
    echo "$file: in no known folder (add it to tests/include_order.sh)"
    bad=1
    continue
  fi
  while IFS= read -r target; do
    checked=$((checked + 1))
    # The same folder, another module: an edge of the graph that may not loop.
    module=${file%.*}
    if [[ ${target%%/*} == "$from" && ${target%.*} != "$module" ]]; then
      edges+=("$module ${target%.*}")
    fi
    to=${target%%/*}
    to_rank=$(rank "$to")
    if [[ $to == cmd ]]; then
      echo "$file: includes the program $target"
      bad=1
    elif [[ $to_rank == -1 ]]; then
      echo "$file: includes $target, in no known folder"
      bad=1
    elif ((to_rank > from_rank)); then
      echo "$file: includes $target, a folder above $from"
      bad=1
    elif [[ $from == cmd && $file != cmd/*/main.cpp ]]; then
      echo "$file: only a main lives in cmd/"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find base calendar tz host report run zone follow schedule status cmd -name '*.h' -o -name '*.cpp' | sort)
# tsort names every module of a loop, one per line, after its complaint.
loops=$(printf '%s\n' "${edges[@]}" | tsort 2>&1 >/dev/null)
if [[ -n $loops ]]; then
  echo "modules that include each other:"
  printf '%s\n' "$loops" | sed -n 's/^tsort: \([a-z_]*\/[a-z_]*\)$/  \1/p'
  bad=1
fi
if ((checked == 0)); then
  echo "no include found: wrong root?"
  exit 2
fi
exit $bad
