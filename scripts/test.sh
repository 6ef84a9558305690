#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds and runs the whole test suite:
# the release build with its tests and its Debian packages, the address/undefined sanitizer build
# with its tests, the fuzz targets sharing a fixed time budget, and one short benchmark run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds of fuzzing in all, shared evenly by the fuzz targets (at least 10 s each).
FUZZ_BUDGET=${FUZZ_BUDGET:-160}

if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config clang lld libclang-rt-14-dev \
    googletest libgtest-dev libgmock-dev libbenchmark-dev libquickfix-dev libssl-dev \
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk xvfb xauth imagemagick x11-utils \
    python3 dpkg-dev file lintian desktop-file-utils ccache >/dev/null
fi

# A compiler cache where there is one: a later run on the same machine (another clone included:
# paths are taken relative to the checkout) compiles only what changed. A fresh machine starts
# with an empty cache and builds everything.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # The precompiled headers need the first two; a fresh clone's new file times the other two.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_ctime,include_file_mtime}
fi

cmake --preset relwithdebinfo
cmake --build --preset relwithdebinfo
ctest --preset relwithdebinfo -j2
# The Debian packages of the release build: contents, desktop entry, versions, first start, lintian.
scripts/package-test.sh build/relwithdebinfo

cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j2

# The session engine under the thread sanitizer.
cmake --preset tsan
cmake --build --preset tsan --target fixsess_test msgcli_test fixin_test sessfile_test hostile_test
ctest --preset tsan -j2 -R '^(Hostile|ApChannel|FixInChecks|SessTimers|EncryptedEngine|Engine|InFixture|MsgCli|SessFile|HeaderChecks|LogonRefusals|MsgCliRefusals)|/(HeaderChecks|LogonRefusals|MsgCliRefusals)\.'

cmake --preset fuzz
# The targets the fuzz build defines (the order book's needs the terminal, which this build
# leaves out; its corpus runs as a test of the release build).
fuzz_targets=$(for f in fuzz/*_fuzz.cpp; do
  name=$(basename "$f" .cpp)
  if ninja -C build/fuzz -t query "$name" >/dev/null 2>&1; then echo "$name"; fi
done)
cmake --build --preset fuzz --target $fuzz_targets
fuzz_count=$(wc -w <<<"$fuzz_targets")
fuzz_seconds=$((FUZZ_BUDGET / fuzz_count))
[ "$fuzz_seconds" -ge 10 ] || fuzz_seconds=10
scripts/fuzz.sh "$fuzz_seconds"

# The codec against QuickFIX doing the same work, with the ratios.
build/relwithdebinfo/bench/gatelink_bench --benchmark_min_time=0.05
# The message channel against QuickFIX's initiator (memory store and file store) echoed by the
# same QuickFIX acceptor, with the ratios and the round trip of a bare socket-pair ping-pong.
build/relwithdebinfo/gatelink/interop/interop_roundtrip_bench --count 500
# One-at-a-time query/answer round trips against gatesim, through the message channel
# component and through the library's calls.
build/relwithdebinfo/bench/roundtrip_bench --count 200
# The quotation sheet importing, declaring and querying a batch of generated stocks against
# gatesim; fails when gatesim did not get every quotation in order, one at a time.
build/relwithdebinfo/bench/quotation_bench --stocks 500
# The order list sending a batch of new orders against gatesim; fails when gatesim did not get
# every order in the file's order, one at a time, with rising sequence numbers.
build/relwithdebinfo/bench/order_bench --orders 1000
# The market display under a stream of best quotation notices from gatesim; fails when a notice
# is lost or the display and the book do not end on the last notice of every stock and side;
# a second run repeats the stream with two dealing windows open and order notices between.
build/relwithdebinfo/bench/market_bench --notices 20000
# Point-and-click dealing: each trade double-clicked, confirmed and answered against gatesim;
# fails when a click is refused or a confirmation gets no answer.
build/relwithdebinfo/bench/dealing_bench --trades 100
# The declaration sheet loading a day of declarations from gatesim (C22 to rows on screen);
# fails when the query does not end or shows no row.
build/relwithdebinfo/bench/tradedecl_bench --trades 5000
# The order and trade history windows querying synthetic trades and order events of the firm,
# with 1,000 trade notices and header sorts; fails when a grid does not fill.
build/relwithdebinfo/bench/history_bench --trades 2000 --orders 2000
