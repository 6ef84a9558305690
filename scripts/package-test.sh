#!/usr/bin/env bash
# Builds the Debian packages from the release build tree (cpack) and checks them without
# installing anything on the machine: each package is unpacked into a scratch root, its files,
# its computed dependencies, the desktop entry (desktop-file-validate), the programs' --version
# and the first start of both programs (the user's files under a scratch home) are checked, and
# lintian must report no errors. Needs dpkg-dev, fakeroot, lintian, desktop-file-utils, file.
#
#   scripts/package-test.sh [BUILD_DIR]     # default build/relwithdebinfo (already configured)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/relwithdebinfo}
version=$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --build "$build" --target dealdesk gatesim gatelink
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || {
  cat "$build/cpack.log"
  exit 1
}
mapfile -t debs < <(ls "$build"/packages/*.deb)
echo "packages: ${debs[*]}"
[ "${#debs[@]}" = 3 ] || fail "expected 3 packages, got ${#debs[@]}"

scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "$name: version $(dpkg-deb -f "$deb" Version)"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$name: no maintainer"
  dpkg-deb -x "$deb" "$root"
  echo "== $name $(dpkg-deb -f "$deb" Version): Depends: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | awk '{ print "   " $6 $7 $8 }'
done

# The files each package must hold.
for f in usr/bin/dealdesk usr/lib/dealdesk/dealdesk usr/lib/dealdesk/libgatelink.so \
  usr/lib/dealdesk/fixzel.ini usr/lib/dealdesk/Contact.txt usr/share/dealdesk/dealdesk.ini usr/share/dealdesk/SystemData/002 \
  usr/share/applications/dealdesk.desktop usr/share/icons/hicolor/scalable/apps/dealdesk.svg \
  usr/share/man/man1/dealdesk.1.gz usr/include/gatelink.h usr/bin/gatesim \
  usr/share/gatesim/fixzel.ini usr/share/gatesim/data/users.txt \
  usr/share/gatesim/data/samples/alloc_today.txt usr/share/man/man1/gatesim.1.gz; do
  [ -e "$root/$f" ] || fail "missing /$f"
done
for pkg in dealdesk libgatelink gatesim; do
  [ -f "$root/usr/share/doc/$pkg/copyright" ] || fail "missing the copyright of $pkg"
done
ls "$root"/usr/lib/*-linux-gnu*/libgatelink.so >/dev/null 2>&1 || ls "$root"/usr/lib/libgatelink.so \
  >/dev/null 2>&1 || fail "missing the library of libgatelink"
cmp -s "$root/usr/lib/dealdesk/fixzel.ini" profiles/fixzel.ini || fail "the packaged profile differs"
# Dependencies come from dpkg-shlibdeps, not from a hand-made list.
dealdesk_deb=$(ls "$build"/packages/dealdesk_*.deb)
dpkg-deb -f "$dealdesk_deb" Depends | grep -q 'libqt6widgets6' ||
  fail "dealdesk does not depend on the Qt widgets library"

desktop-file-validate "$root/usr/share/applications/dealdesk.desktop" ||
  fail "desktop-file-validate"

# The extracted programs, with the extracted library (the terminal finds it by its RUNPATH).
export LD_LIBRARY_PATH=$root/usr/lib/dealdesk
[ "$("$root/usr/bin/dealdesk" --version)" = "dealdesk $version" ] || fail "dealdesk --version"
[ "$("$root/usr/bin/gatesim" --version)" = "gatesim $version" ] || fail "gatesim --version"
"$root/usr/bin/dealdesk" --help | grep -q -- '--edition' || fail "dealdesk --help"
"$root/usr/bin/gatesim" --help | grep -q -- '--data' || fail "gatesim --help"
unset LD_LIBRARY_PATH

# First start of each program as a user with an empty home: gatesim copies its demo data, the
# terminal copies the packaged settings and creates its folders in the user's data folder.
home=$scratch/home
mkdir -p "$home"
fifo=$scratch/ready
mkfifo "$fifo"
env -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/gatesim" --msg-port 0 --file-port 0 \
  --control-port -1 --log "$scratch/gatesim.log" >"$fifo" &
pids+=($!)
if read -r -t 20 ready <"$fifo"; then
  echo "$ready"
else
  fail "the unpacked gatesim did not start"
fi
[ -f "$home/.local/share/gatesim/data/users.txt" ] || fail "gatesim did not copy its data"
env -u XDG_DATA_HOME HOME="$home" QT_QPA_PLATFORM=offscreen "$root/usr/bin/dealdesk" \
  >"$scratch/dealdesk.out" 2>&1 &
pids+=($!)
user_dir=$home/.local/share/dealdesk
for _ in $(seq 40); do
  [ -f "$user_dir/Mirel_SystemData/error.tbl" ] && break
  sleep 0.5
done
# The program adds its defaults (the intervals) to the copy.
grep -q '^msgPort=10188' "$user_dir/dealdesk.ini" ||
  fail "the terminal did not start from the packaged settings"
for d in Mirel_SystemData DownLoad Mirel_UpLoad Mirel_Reports Mirel_Users Mirel_Log; do
  [ -d "$user_dir/$d" ] || fail "the terminal did not create $d"
done
for f in 002 008 017 DollarName error.tbl; do
  [ -f "$user_dir/Mirel_SystemData/$f" ] || fail "the terminal did not copy the reference file $f"
done
echo "first start: $(cd "$home" && find .local -maxdepth 3 | sort | tr '\n' ' ')"

# The plain install (the demo's program folder) is not changed by the packages' install rules.
cmake --install "$build" --prefix "$scratch/run" >/dev/null
[ -f "$scratch/run/bin/dealdesk" ] && [ ! -L "$scratch/run/bin/dealdesk" ] &&
  [ -f "$scratch/run/bin/libgatelink.so" ] && [ ! -e "$scratch/run/lib/dealdesk" ] ||
  fail "cmake --install no longer makes the program folder bin/"

# lintian: no errors (warnings are listed).
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" || fail "lintian reports errors"

if [ "$failures" -gt 0 ]; then
  echo "package test: $failures failure(s)"
  exit 1
fi
echo "package test: passed"
