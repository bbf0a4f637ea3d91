#!/usr/bin/env bash
# Installs the build into a scratch program directory twice, with the sysop's own VSFORMAT.001
# (and a vsformat.002 in lower case) in between, and makes the release tarball. Checks the flat
# layout, that the sysop's formats were kept, and that nothing else (no test binary) is there.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/vsinst.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dir=$scratch/stats

fail() { echo "FAIL: $*" >&2; exit 1; }
listing() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' '); }
# The Windows wrappers (.CMD) go out in the Windows release, VSTAT10W.ZIP, not here.
wrappers=$(cd "$source/examples/hosts" && ls | grep -v '\.CMD$' | tr '\n' ' ')
docs=$(cd "$source" && find docs -maxdepth 1 \( -name hosts.md -o -name '*.png' \) | tr '\n' ' ')
# listing sorts in byte order: capitals first.
sorted() { printf '%s\n' $* | LC_ALL=C sort | tr '\n' ' '; }
layout=$(sorted README.md VS286 VS386 VS88 VSCHECK VSFORMAT.001 VSFORMAT.002 VSFORMAT.003 \
  $wrappers docs $docs)

cmake --install "$build" --prefix "$dir" >/dev/null
[[ $(listing "$dir") == "$layout" ]] || fail "first install holds: $(listing "$dir")"
for program in VS88 VS286 VS386 VSCHECK; do
  [[ -x $dir/$program ]] || fail "$program is not executable"
done
for file in README.md:README.md VSFORMAT.001:examples/VSFORMAT.001 VSFORMAT.003:examples/VSFORMAT.003; do
  cmp -s "$dir/${file%%:*}" "$source/${file#*:}" || fail "${file%%:*} differs from the source"
done
"$dir/VSCHECK" >/dev/null || fail "the installed samples do not check clean"
# The wrappers as in the source, the scripts executable (they find VS88 beside themselves).
for wrapper in $wrappers; do
  cmp -s "$dir/$wrapper" "$source/examples/hosts/$wrapper" || fail "$wrapper differs from the source"
  case $wrapper in *.sh) [[ -x $dir/$wrapper ]] || fail "$wrapper is not executable" ;; esac
done

# The sysop edits format 001 and keeps a format 002 under a lower-case name.
printf 'My own format @VSUSED@\r\n' > "$dir/VSFORMAT.001"
mv "$dir/VSFORMAT.002" "$dir/vsformat.002"
printf 'My second format\r\n' > "$dir/vsformat.002"
rm "$dir/VS88"
cmake --install "$build" --prefix "$dir" >/dev/null
[[ $(listing "$dir") == $(sorted README.md VS286 VS386 VS88 VSCHECK VSFORMAT.001 VSFORMAT.003 \
  vsformat.002 $wrappers docs $docs) ]] ||
  fail "second install holds: $(listing "$dir")"
[[ $(cat "$dir/VSFORMAT.001") == $'My own format @VSUSED@\r' ]] || fail "VSFORMAT.001 was overwritten"
[[ $(cat "$dir/vsformat.002") == $'My second format\r' ]] || fail "vsformat.002 was overwritten"
[[ -x $dir/VS88 ]] || fail "VS88 was not put back"

# The release tarball: one top directory with the same flat layout.
# Run from the source tree, as a developer would: the package and cpack's scratch files land in
# the build directory, and nothing in the source tree.
(cd "$source" && cpack --config "$build/CPackConfig.cmake" >/dev/null)
[[ ! -e $source/_CPack_Packages ]] || fail "cpack left _CPack_Packages in the source tree"
compgen -G "$source/vstats-*" >/dev/null && fail "cpack left a package in the source tree"
mkdir "$scratch/package"
mv "$build"/vstats-*-Linux*.tar.gz "$scratch/package/"
tarballs=("$scratch"/package/*.tar.gz)
[[ ${#tarballs[@]} == 1 && -f ${tarballs[0]} ]] || fail "cpack made no single tarball"
mkdir "$scratch/unpacked"
tar -xzf "${tarballs[0]}" -C "$scratch/unpacked"
tops=("$scratch"/unpacked/*)
[[ ${#tops[@]} == 1 ]] || fail "the tarball has more than one top directory"
[[ $(listing "${tops[0]}") == "$layout" ]] || fail "tarball holds: $(listing "${tops[0]}")"
echo "install layout and tarball ok: ${tarballs[0]##*/}"
