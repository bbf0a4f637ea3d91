#!/bin/sh
# The pictures of the sample formats in docs/ are what the samples and the built program give
# today: renders them again into a scratch directory and compares them byte for byte.
# Usage: sample_pictures_test.sh SOURCE_DIR VS88
set -eu
source=$1 vs88=$2
out=$(mktemp -d /tmp/vspictures.XXXXXX)
trap 'rm -rf "$out"' EXIT
"$source/tools/render_samples.sh" "$out" "$vs88" >/dev/null
for n in 1 2 3; do
  cmp -s "$out/sample-00$n.png" "$source/docs/sample-00$n.png" ||
    { echo "FAIL: docs/sample-00$n.png is out of date: run tools/render_samples.sh"; exit 1; }
done
echo "sample pictures up to date"
