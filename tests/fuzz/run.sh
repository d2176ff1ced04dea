#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of
# seconds. Exits non-zero when a target finds a fault; the reproducer is
# left in the build directory as crash-*, leak-*, timeout-* or oom-*.
#
#   tests/fuzz/run.sh [SECONDS]        (default 60 per target)
#
# TEVO_FUZZ_BUILD sets the build directory (default build/fuzz).
set -eu

SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${TEVO_FUZZ_BUILD:-$ROOT/build/fuzz}
# Absolute, since the fuzzers run from inside it.
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
TARGETS="line_handler search_lines fen_reader network_parser"

# clang with the libFuzzer runtime, from Debian's packages when missing.
pick_clang() {
  for v in 19 18 17 16 15 14 13; do
    if command -v clang++-$v >/dev/null 2>&1 &&
       ls /usr/lib/llvm-$v/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
      echo $v
      return 0
    fi
  done
  return 1
}
if ! V=$(pick_clang); then
  echo "installing clang and its libFuzzer runtime" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq clang-14 libclang-rt-14-dev >/dev/null ||
    { apt-get update -qq >/dev/null && apt-get install -y -qq clang-14 libclang-rt-14-dev >/dev/null; }
  V=$(pick_clang)
fi
CXX=clang++-$V
CC=clang-$V
SAN="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Coverage skips the bulk loops over network weights (the list says why).
COVERAGE="-fsanitize-coverage-ignorelist=$ROOT/tests/fuzz/coverage_ignore.txt"

# The engine's libraries, instrumented for the fuzzer.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVO_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_ASM_COMPILER="$CC" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $COVERAGE $SAN" >/dev/null
cmake --build "$BUILD" --target tevo_uci -j2 >/dev/null
LIBS=""
for area in uci dist builtin_net search eval net tt moves position attacks types; do
  LIBS="$LIBS $BUILD/libtevo_$area.a"
done

for t in $TARGETS; do
  "$CXX" -std=c++20 -O2 -g -march=native -fsanitize=fuzzer $COVERAGE $SAN -I"$ROOT/src" \
    "$ROOT/tests/fuzz/$t.cc" -Wl,--start-group $LIBS -Wl,--end-group -lpthread -o "$BUILD/fuzz_$t"
done

# Seeds: protocol lines, FENs, and the built-in network with its header variants.
SEEDS="$BUILD/seeds"
rm -rf "$SEEDS"
mkdir -p "$SEEDS/line_handler" "$SEEDS/search_lines" "$SEEDS/fen_reader" "$SEEDS/network_parser"
printf 'uci\nisready\nposition startpos moves e2e4 e7e5 g1f3\nd\neval\ngo depth 2\nstop\n' >"$SEEDS/line_handler/game"
printf 'setoption name MultiPV value 3\nsetoption name Move Overhead value 10\ngo wtime 100 btime 100 searchmoves e2e4 d2d4\nucinewgame\nquit\n' >"$SEEDS/line_handler/options"
printf 'position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1g1\r\ngo perft 2\n' >"$SEEDS/line_handler/fen"
printf 'setoption name probcut value false\nsetoption name histbonus value x\nsetoption name style value quick\neval\n' >"$SEEDS/line_handler/settings"
cp "$SEEDS"/line_handler/* "$SEEDS/search_lines/"
printf 'position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\nsetoption name MultiPV value 4\ngo depth 3 searchmoves d1d8 g1f1\n' >"$SEEDS/search_lines/mate"
printf 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1' >"$SEEDS/fen_reader/start"
printf 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1' >"$SEEDS/fen_reader/kiwipete"
printf '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1' >"$SEEDS/fen_reader/endgame"
printf 'rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3' >"$SEEDS/fen_reader/en_passant"
NET="$ROOT/src/dist/tevo.net"
cp "$NET" "$SEEDS/network_parser/builtin"
head -c 24 "$NET" >"$SEEDS/network_parser/header"
for v in 1 2 3; do
  printf "KELPANN$v" >"$SEEDS/network_parser/version$v"
  tail -c +9 "$NET" | head -c 64 >>"$SEEDS/network_parser/version$v"
done

# The corpora that the long runs saved (tools/reliability/fuzz.sh --save)
# start these short runs too, so they begin where those ended.
SAVED="$ROOT/tests/fuzz/corpus"

status=0
for t in $TARGETS; do
  CORPUS="$BUILD/corpus/$t"
  mkdir -p "$CORPUS"
  FROM_SAVED=""
  if [ -f "$SAVED/$t.tar.xz" ]; then
    rm -rf "$BUILD/saved/$t"
    mkdir -p "$BUILD/saved/$t"
    tar -xJf "$SAVED/$t.tar.xz" -C "$BUILD/saved/$t"
    FROM_SAVED="$BUILD/saved/$t"
  fi
  MAXLEN=4096
  [ "$t" = network_parser ] && MAXLEN=900000
  echo "fuzzing $t for $SECONDS_EACH s" >&2
  if ! (cd "$BUILD" && "./fuzz_$t" "$CORPUS" "$SEEDS/$t" $FROM_SAVED -max_total_time="$SECONDS_EACH" \
        -max_len=$MAXLEN -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 2>"$BUILD/fuzz_$t.log"); then
    echo "fuzz_$t found a fault: see $BUILD/fuzz_$t.log" >&2
    tail -40 "$BUILD/fuzz_$t.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$BUILD/fuzz_$t.log" | sed "s/^/  $t /" >&2
  fi
done
exit $status
