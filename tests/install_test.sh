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
docs=$(cd "$source" && find docs -maxdepth 1 \( -name '*.md' -o -name '*.png' \) | tr '\n' ' ')
# listing sorts in byte order: capitals first.
sorted() { printf '%s\n' $* | LC_ALL=C sort | tr '\n' ' '; }
ours="README.md LICENSE CHANGES install.sh VS286 VS386 VS88 VSCHECK $wrappers docs $docs"
layout=$(sorted $ours VSFORMAT.001 VSFORMAT.002 VSFORMAT.003)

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
[[ $(listing "$dir") == $(sorted $ours VSFORMAT.001 VSFORMAT.003 vsformat.002) ]] ||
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
top=${tops[0]}

# Every link of the installed README leads to a file that is installed.
links=$(grep -o '](\([^)#]*\)' "$dir/README.md" | sed 's/^](//' | grep -v '^[a-z]*:' |
  LC_ALL=C sort -u)
for link in $links; do
  [[ -e $dir/$link ]] || fail "the installed README links to $link, which is not installed"
done

# The tarball's install.sh, first install: the same layout as cmake --install.
bbs=$scratch/bbs
"$top/install.sh" "$bbs" >/dev/null
[[ $(listing "$bbs") == "$layout" ]] || fail "install.sh installed: $(listing "$bbs")"
"$bbs/VSCHECK" >/dev/null || fail "install.sh's installation does not check clean"

# What a month of use leaves: edited and added formats (one in lower case), the history, a
# node's marker, the settings file, a file of the sysop's own in docs/, an older program.
printf 'My own format @VSUSED@\r\n' > "$bbs/VSFORMAT.001"
rm "$bbs/VSFORMAT.002"
printf 'My second format\r\n' > "$bbs/vsformat.002"
printf 'My fourth format\r\n' > "$bbs/VSFORMAT.004"
printf 'sysop history 74 bytes' > "$bbs/VS.HST"
printf 'marker' > "$bbs/VSMARKER.001"
printf 'notes\n' > "$bbs/docs/my-notes.txt"
echo 'older program' > "$bbs/VS386"
out=$scratch/text/vardel.ans
mkdir -p "$scratch/text"
printf 'VS_OUTPUT=%s\n' "$out" > "$bbs/vs.conf"
cp "$bbs/vs.conf" "$scratch/vs.conf.before"
"$top/install.sh" "$bbs" >/dev/null
[[ $(listing "$bbs") == $(sorted $ours VSFORMAT.001 vsformat.002 VSFORMAT.003 VSFORMAT.004 \
  VS.HST VSMARKER.001 vs.conf docs/my-notes.txt) ]] || fail "the upgrade left: $(listing "$bbs")"
[[ $(cat "$bbs/VSFORMAT.001") == $'My own format @VSUSED@\r' ]] ||
  fail "the upgrade replaced VSFORMAT.001"
[[ $(cat "$bbs/vsformat.002") == $'My second format\r' ]] ||
  fail "the upgrade replaced vsformat.002"
[[ $(cat "$bbs/VS.HST") == 'sysop history 74 bytes' ]] || fail "the upgrade replaced VS.HST"
[[ $(cat "$bbs/VSMARKER.001") == marker ]] || fail "the upgrade replaced the marker"
cmp -s "$bbs/vs.conf" "$scratch/vs.conf.before" || fail "the upgrade changed vs.conf"
cmp -s "$bbs/VS386" "$top/VS386" || fail "the upgrade did not replace VS386"
# cmake --install over it keeps the settings too.
cmake --install "$build" --prefix "$bbs" >/dev/null
cmp -s "$bbs/vs.conf" "$scratch/vs.conf.before" || fail "cmake --install changed vs.conf"

# After the upgrades the wrapper takes VS_OUTPUT from vs.conf: a visit writes that display file.
node=$scratch/node1
mkdir -p "$node"
sh "$source/tests/hosts/make_door_sys.sh" synchronet "$node/DOOR.SYS" 1 remote "Jane Caller"
printf '09:00:00 Node ready\r\n' > "$node/ACTIVITY.001"
rm -f "$bbs/VSMARKER.001" "$bbs/VS.HST"
printf 'uses @VSUSED@\r\n' > "$bbs/VSFORMAT.001"
(unset VS_OUTPUT; cd "$node" && "$bbs/synchronet.sh" mark 1 "$node/" &&
  "$bbs/synchronet.sh" output 1 "$node/") || fail "the visit through synchronet.sh failed"
[[ $(cat "$out") == $'uses 1       \r' ]] ||
  fail "the display file named in vs.conf holds '$(cat "$out" 2>&1)'"
# A setting in the environment wins over the file's.
other=$scratch/text/other.ans
(cd "$node" && VS_OUTPUT=$other "$bbs/synchronet.sh" mark 1 "$node/" &&
  VS_OUTPUT=$other "$bbs/synchronet.sh" output 1 "$node/") || fail "the second visit failed"
[[ -s $other ]] || fail "VS_OUTPUT in the environment did not win over vs.conf"

# --user hands the program directory to the BBS's user (root only).
if [[ $(id -u) == 0 ]] && id -u nobody >/dev/null 2>&1; then
  "$top/install.sh" --user nobody "$bbs" >/dev/null
  owners=$(find "$bbs" ! -user nobody | head -3)
  [[ -z $owners ]] || fail "install.sh --user left files of another user: $owners"
else
  echo "install.sh --user not tested: needs root and the user nobody"
fi
[[ $("$top/install.sh" "$top" 2>&1) == *"is where the release is"* ]] ||
  fail "install.sh into its own directory was not refused"

echo "install layout, tarball and upgrades ok: ${tarballs[0]##*/}"
