#!/usr/bin/env bash
# Runs the terminal against the simulated gateway.
#
# Installs what is missing (Debian 12, as root), builds, installs the program folder (dealdesk,
# libgatelink.so, fixzel.ini) under build/run/bin, starts gatesim with a fresh copy of the demo
# data and starts dealdesk against it. With a display it simply opens the terminal. Without
# one it runs under a virtual X server, logs in as the demo user and saves screenshots of the
# login window and of the logged-in main window in screenshots/.
#
#   EDITION=trading scripts/run-demo.sh     # the trading edition (default: declaration)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
EDITION=${EDITION:-declaration}

need_install=0
for pkg in qt6-base-dev fonts-noto-cjk xvfb imagemagick libquickfix-dev libbenchmark-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need_install=1
done
if [ "$need_install" = 1 ] && [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev \
    libbenchmark-dev libquickfix-dev libssl-dev qt6-base-dev qt6-base-dev-tools libgl-dev \
    fonts-noto-cjk xvfb xauth imagemagick x11-utils python3 >/dev/null
fi

cmake --preset relwithdebinfo >/dev/null
cmake --build --preset relwithdebinfo --target dealdesk gatesim gatelink
run=$root/build/run
rm -rf "$run"
cmake --install build/relwithdebinfo --prefix "$run" >/dev/null

data=$run/gatesim-data
cp -r gatesim/data "$data"
mkfifo "$run/gatesim.ready"
build/relwithdebinfo/gatesim/gatesim --data "$data" --profile profiles/fixzel.ini \
  --log "$run/gatesim.log" >"$run/gatesim.ready" &
gatesim_pid=$!
pids=("$gatesim_pid")
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT
read -r -t 20 ready <"$run/gatesim.ready" || { echo "gatesim did not start"; exit 1; }
echo "$ready"

msg_port=$(sed -n 's/.*message=\([0-9]*\).*/\1/p' <<<"$ready")
file_port=$(sed -n 's/.*file=\([0-9]*\).*/\1/p' <<<"$ready")

# The settings file beside the program. The login tries the address list from its second entry,
# which adds 1000 to the configured ports.
printf '[COMMON]\r\nEdition=%s\r\n[FIX]\r\nHeartBeat=30\r\nmsgSenderID=ZELH1021\r\nmsgHost=127.0.0.1\r\nmsgPort=%d\r\nmsgInterval=10\r\nfileSenderID=ZELH1023\r\nFileHost=127.0.0.1\r\nFilePort=%d\r\n' \
  "$EDITION" $((msg_port - 1000)) $((file_port - 1000)) >"$run/bin/dealdesk.ini"
# The reference data a first start needs; later logins download it again.
for sys in SystemData Mirel_SystemData; do
  mkdir -p "$run/$sys"
  for f in 002 008 017 DollarName error.tbl; do cp "gatesim/data/$f" "$run/$sys/"; done
done

if [ "$EDITION" = trading ]; then user=1020/DEALER01 password=demo1234; else user=1160/DECL01 password=demo8901; fi

if [ -n "${DISPLAY:-}" ]; then
  echo "demo user $user, password $password"
  "$run/bin/dealdesk" --edition "$EDITION"
  exit 0
fi

# No display: a virtual X server, an automatic login and screenshots.
Xvfb :97 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:97
sleep 2
shots=$root/screenshots
mkdir -p "$shots"
pwfile=$(mktemp)
chmod 600 "$pwfile"
printf '%s\n' "$password" >"$pwfile"
pids+=(0)

"$run/bin/dealdesk" --edition "$EDITION" --demo --user "$user" --password-file "$pwfile" &
pids[-1]=$!
sleep 6
import -window root "$shots/$EDITION-login.png"
kill "${pids[-1]}" 2>/dev/null || true
wait "${pids[-1]}" 2>/dev/null || true

"$run/bin/dealdesk" --edition "$EDITION" --demo --user "$user" --password-file "$pwfile" --autologin &
pids[-1]=$!
sleep 15
import -window root "$shots/$EDITION-main.png"
rm -f "$pwfile"
echo "screenshots: $shots/$EDITION-login.png $shots/$EDITION-main.png"
