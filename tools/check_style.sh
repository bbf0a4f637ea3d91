#!/usr/bin/env bash
# The style of the lines a change adds: C++ lines in the layout of the tree's .clang-format
# (git clang-format), and every changed line through tools/lint.py (100 columns, no tabs, no
# trailing blanks, include order). Lines nobody changed are left as they are.
#
#   tools/check_style.sh [BASE]
#
# BASE is what the change is measured against: by default the merge base with main (or
# origin/main), and on main itself its last commit. Exit code 1 with the findings printed.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-}
if [ -z "$base" ]; then
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref")
      break
    fi
  done
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    # On main, or with no main at all: the last commit, or the whole of a first one.
    base=$(git rev-parse -q --verify 'HEAD~^{commit}' || git hash-object -t tree /dev/null)
  fi
fi
echo "style of the lines changed since $(git rev-parse --short "$base")"

status=0
format=$(git clang-format --binary "$(command -v clang-format-14 || command -v clang-format)" \
  --extensions c,cpp,h --diff "$base" -- 2>&1) || status=1
case $format in
  "diff "*)
    printf '%s\n' "$format"
    echo "Lines not in the layout of .clang-format: git add them, then git clang-format $base" >&2
    status=1
    ;;
  *"no modified files"* | *"did not modify"*) ;;
  *) printf '%s\n' "$format" >&2; status=1 ;;
esac
tools/lint.py --base "$base" || status=1
exit $status
