#!/usr/bin/env bash
# Runs two trimvex binaries on copies of the bench and conformance images and reports every file
# whose output differs, so a change that should not move outputs (a rename, a refactor) can show
# that it does not:
#
#   scripts/same_outputs.sh OLD_BINARY NEW_BINARY [switches...]   (default switches: none)
#
# Exits 0 when every output is byte-identical, 1 otherwise.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,7p' "$0"; exit 2; }
old=$(realpath "$1"); new=$(realpath "$2"); shift 2
here="$(cd "$(dirname "$0")/.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
corpus="$here/../shared/corpus"
[ -d "$corpus" ] || corpus="$here/../../shared/corpus"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
n=0
for set in bench/png bench/apng png/real png/suite apng jpeg/photo jpeg/edge; do
  for f in "$corpus/$set"/*; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    name="$n-$(basename "$f")"
    mkdir -p "$work/in" "$work/old" "$work/new"
    cp "$f" "$work/in/$name"; cp "$f" "$work/old/$name"; cp "$f" "$work/new/$name"
  done
done
jobs=$(nproc)
chmod -R u+w "$work"
(cd "$work/old" && ls | xargs -P "$jobs" -I{} "$old" -process=1 "$@" {} >/dev/null 2>&1 || true)
(cd "$work/new" && ls | xargs -P "$jobs" -I{} "$new" -process=1 "$@" {} >/dev/null 2>&1 || true)
differ=0 rewritten=0
for f in "$work/old"/*; do
  name=$(basename "$f")
  cmp -s "$f" "$work/in/$name" || rewritten=$((rewritten + 1))
  if ! cmp -s "$f" "$work/new/$name"; then
    echo "differs: ${name#*-} ($(stat -c %s "$f") -> $(stat -c %s "$work/new/$name") bytes)"
    differ=$((differ + 1))
  fi
done
echo "$n files ($rewritten rewritten by the old binary), switches: ${*:-(default)}; $differ differ"
[ "$differ" -eq 0 ]
