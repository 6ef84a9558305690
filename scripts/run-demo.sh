#!/usr/bin/env bash
# Runs the terminal against the simulated gateway.
#
# Installs what is missing (Debian 12, as root), builds, installs the program folder (dealdesk,
# libgatelink.so, fixzel.ini) under build/run/bin, starts gatesim with a fresh copy of the demo
# data and starts dealdesk against it. With a display it simply opens the terminal. Without
# one it runs under a virtual X server, logs in as the demo user and saves screenshots of the
# login window and of the logged-in main window in screenshots/ (each the program's own window,
# found by the window ids the program notes in demo mode); in the declaration edition it
# then runs the program's declaration demo script (both declaration windows with the day's data,
# a sample allocation file imported and uploaded, the verdict per line) and saves
# declaration-windows.png (both windows), declaration-allocation.png and declaration-order.png.
# In the trading edition gatesim's market moves on its own (--market-tick 1000) and the
# program's trading demo script shows the quote reminder, the market order book twice, the net
# position, the quote alarm settings, the trade price limits and the spread ratio:
# trading-reminder.png, trading-book1.png, trading-book2.png, trading-netstatus.png,
# trading-quotealarm.png, trading-pricelimits.png, trading-spreadratio.png, and the quotation
# sheet as loaded, after the sample batch file was imported and declared, and with the quick
# quotation window: trading-quotation.png, trading-quotesheet.png, trading-quickquote.png (the
# quick window's own picture: trading-quickquote-window.png), the order entry strip with a typed
# order: trading-orderentry.png, and the order list after the sample batch order file was
# imported and sent: trading-orderlist.png; the market display with every stock:
# trading-market.png, the best quotations of a stock's bid side: trading-bestquote.png, and its
# recommending brokers: trading-stock.png, and point-and-click dealing with all stocks above
# one stock: trading-dealing.png, its confirmation with the cumulative quantity and the masked
# password and the trade's result (the windows' own pictures): trading-confirm.png,
# trading-result-window.png, and the market display after the trade, its 最近 column showing
# it: trading-result.png; the transaction declaration sheet with one accepted and one refused
# row: trading-declaration.png; the firm's trade history with its totals and its order history:
# trading-trade-history.png, trading-order-history.png; the firm's and the recommended stocks'
# contacts and a weekday's reports: trading-brokercontact.png, trading-stockcontact.png,
# trading-reports.png; the market announcements: trading-announcements.png, and a group of
# windows opened again from its file: trading-group.png; user maintenance: trading-usermaint.png.
#
#   EDITION=trading scripts/run-demo.sh     # the trading edition (default: declaration)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
EDITION=${EDITION:-declaration}

# Everything the build and the headless run need; installed when one is missing (as root).
packages="build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
  libbenchmark-dev libquickfix-dev libssl-dev qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-noto-cjk xvfb xauth imagemagick x11-utils python3"
need_install=0
for pkg in $packages; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need_install=1
done
if [ "$need_install" = 1 ] && [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $packages >/dev/null
fi

cmake --preset relwithdebinfo >/dev/null
cmake --build --preset relwithdebinfo --target dealdesk gatesim gatelink
run=$root/build/run
rm -rf "$run"
cmake --install build/relwithdebinfo --prefix "$run" >/dev/null

data=$run/gatesim-data
cp -r gatesim/data "$data"
mkfifo "$run/gatesim.ready"
gatesim_args=()
# The sample declaration files the headless demo imports are dated 2027-01-05.
if [ -z "${DISPLAY:-}" ] && [ "$EDITION" = declaration ]; then
  gatesim_args+=(--business-date 20270105)
fi
# The trading edition's market moves by one event a second.
if [ "$EDITION" = trading ]; then
  gatesim_args+=(--market-tick 1000)
fi
build/relwithdebinfo/gatesim/gatesim --data "$data" --profile profiles/fixzel.ini \
  --log "$run/gatesim.log" "${gatesim_args[@]}" >"$run/gatesim.ready" &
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
printf '[COMMON]\r\nEdition=%s\r\nMarketMaking=Y\r\n[FIX]\r\nHeartBeat=30\r\nmsgSenderID=ZELH1021\r\nmsgHost=127.0.0.1\r\nmsgPort=%d\r\nmsgInterval=10\r\nfileSenderID=ZELH1023\r\nFileHost=127.0.0.1\r\nFilePort=%d\r\n' \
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
# The program notes "<class> <window id>" of each top-level window it shows (the main frame is
# TfrmQAXMain, the login window TfrmLogin); each screenshot is that window alone.
ids=$run/window-ids
# shot CLASS FILE: saves the window of CLASS that the program showed last as FILE.
shot() {
  local id
  id=$(awk -v c="$1" '$1 == c { id = $2 } END { print id }' "$ids")
  if [ -z "$id" ]; then
    echo "the program has shown no $1 window"
    return 1
  fi
  import -window "$id" "$2"
}

: >"$ids"
"$run/bin/dealdesk" --edition "$EDITION" --demo --user "$user" --password-file "$pwfile" \
  --demo-window-ids "$ids" &
pids[-1]=$!
sleep 6
shot TfrmLogin "$shots/$EDITION-login.png"
kill "${pids[-1]}" 2>/dev/null || true
wait "${pids[-1]}" 2>/dev/null || true

: >"$ids"
"$run/bin/dealdesk" --edition "$EDITION" --demo --user "$user" --password-file "$pwfile" \
  --autologin --demo-window-ids "$ids" &
pids[-1]=$!
sleep 15
shot TfrmQAXMain "$shots/$EDITION-main.png"
echo "screenshots: $shots/$EDITION-login.png $shots/$EDITION-main.png"
kill "${pids[-1]}" 2>/dev/null || true
wait "${pids[-1]}" 2>/dev/null || true

# The edition's business windows at work: the program's demo script prints "demo: <phase>"
# when a screenshot arrangement is on screen and "demo: done" at the end.
run_script() {
  # A taller virtual screen of its own, so that two windows fit one above the other.
  Xvfb :98 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($! 0)
  export DISPLAY=:98
  sleep 2
  if [ "$EDITION" = trading ]; then
    script_args=(--demo-script trading --demo-sample "$data/samples/U05")
    phases="main:reminder book1:book1 book2:book2 netstatus:netstatus quotealarm:quotealarm pricelimits:pricelimits spreadratio:spreadratio quotation:quotation quotesheet:quotesheet quickquote:quickquote orderentry:orderentry orderlist:orderlist market:market bestquote:bestquote stock:stock dealing:dealing result:result declaration:declaration tradehistory:trade-history orderhistory:order-history brokercontact:brokercontact stockcontact:stockcontact reports:reports announcements:announcements group:group usermaint:usermaint"
  else
    script_args=(--demo-script declaration --demo-sample "$data/samples/alloc_today.txt")
    phases="windows:windows allocation:allocation order:order"
  fi
  out=$run/demo.out
  : >"$out"
  : >"$ids"
  DEALDESK_DEMO_SHOTS=$shots "$run/bin/dealdesk" --edition "$EDITION" --demo --user "$user" \
    --password-file "$pwfile" --autologin "${script_args[@]}" --demo-window-ids "$ids" >"$out" &
  pids[-1]=$!
  # wait_for PHASE SECONDS: true once the program announced the phase (a failed step is
  # reported as "demo: failed: ..." and the phases still follow).
  wait_for() {
    local n=$(($2 * 2))
    while [ "$n" -gt 0 ]; do
      grep -q "^demo: $1\$" "$out" && return 0
      kill -0 "${pids[-1]}" 2>/dev/null || return 1
      sleep 0.5
      n=$((n - 1))
    done
    return 1
  }
  saved=()
  for phase in $phases; do
    if wait_for "${phase%%:*}" 180; then
      sleep 1
      shot TfrmQAXMain "$shots/$EDITION-${phase##*:}.png"
      saved+=("$shots/$EDITION-${phase##*:}.png")
    else
      echo "the $EDITION demo did not reach \"${phase%%:*}\""
      break
    fi
  done
  wait_for done 30 || true
  cat "$out"
  echo "screenshots: ${saved[*]}"
}
run_script
rm -f "$pwfile"
