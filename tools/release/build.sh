#!/bin/sh
# The engines users download: Linux (statically linked) and Windows (cross-
# compiled with mingw-w64) builds for the four x86-64 levels, with their
# checksums and a README, into one folder (`make release` writes dist/).
#
#   sh tools/release/build.sh [out-folder] [level ...]
#
# Levels: x86-64 (portable), x86-64-v2, x86-64-v3, x86-64-v4; all four by
# default. Each build has a folder of its own, build/release-dist-<name>.
# JOBS sets the parallel compile jobs (default: the processor count);
# SYSTEMS=linux or SYSTEMS=windows makes the engines of one system only.
# A Linux engine this processor can run is built from a profile of its own
# `bench 14` (profile-guided, in build/release-dist-<name>-profile; PGO=0
# turns that off); the others, and the Windows engines, without one.
set -eu
cd "$(dirname "$0")/../.."

out=${1:-dist}
[ $# -gt 0 ] && shift
levels=${*:-x86-64 x86-64-v2 x86-64-v3 x86-64-v4}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
systems=${SYSTEMS:-linux windows}

# The Windows cross-compiler (posix threads), installed when missing.
if [ "$systems" != linux ] && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq g++-mingw-w64-x86-64-posix >/dev/null ||
      { apt-get update -qq >/dev/null && apt-get install -y -qq g++-mingw-w64-x86-64-posix >/dev/null; }
  else
    echo "the Windows builds need mingw-w64: apt-get install g++-mingw-w64-x86-64-posix" >&2
    exit 1
  fi
fi

# The profile-guided settings of a Linux engine of this level: an
# instrumented build runs `bench 14` and the engine is compiled with its
# profile; no settings when this processor cannot run the level.
profile() {
  level=$1 gen=$2-profile
  [ "${PGO:-1}" = 1 ] || { echo "-DTEVO_PGO="; return; }
  data=$PWD/$gen/profile
  cmake -S . -B "$gen" -DCMAKE_BUILD_TYPE=Release -DARCH="$level" -DTEVO_TESTS=OFF -DTEVO_TRAINING_TOOLS=OFF \
    -DTEVO_BENCH=OFF -DTEVO_PGO=generate -DTEVO_PGO_DIR="$data" >/dev/null
  cmake --build "$gen" --target tevo-static -j "$jobs" >/dev/null
  rm -rf "$data"
  if "$gen/tevo-static" bench 14 >/dev/null 2>&1; then
    echo "-DTEVO_PGO=use -DTEVO_PGO_DIR=$data"
  else
    echo "$level: this processor cannot run it, built without a profile" >&2
    echo "-DTEVO_PGO="
  fi
}

# One engine: system (linux or windows) and level; prints the file it made.
build() {
  system=$1 level=$2
  name=tevo-$system-$level
  folder=build/release-dist-$system-$level
  if [ "$system" = windows ]; then
    # The toolchain links everything statically: no DLLs beside the .exe.
    set -- -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DTEVO_PGO=
    target=tevo exe=$folder/tevo.exe file=$out/$name.exe strip=x86_64-w64-mingw32-strip
  else
    # Static: glibc, libstdc++ and the threads inside, so the engine runs on
    # any x86-64 Linux without our compiler's libraries.
    set -- $(profile "$level" "$folder")
    target=tevo-static exe=$folder/tevo-static file=$out/$name strip=strip
  fi
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DARCH="$level" \
    -DTEVO_TESTS=OFF -DTEVO_TRAINING_TOOLS=OFF -DTEVO_BENCH=OFF "$@" >/dev/null
  cmake --build "$folder" --target "$target" -j "$jobs" >/dev/null
  "$strip" -o "$file" "$exe"
  echo "$file"
}

mkdir -p "$out"
for level in $levels; do
  case "$level" in
    x86-64 | x86-64-v2 | x86-64-v3 | x86-64-v4) ;;
    *) echo "unknown level $level (x86-64, x86-64-v2, x86-64-v3, x86-64-v4)" >&2; exit 2 ;;
  esac
  for system in $systems; do build "$system" "$level"; done
done

cp tools/release/README.txt "$out/README.txt"
(cd "$out" && sha256sum $(ls tevo-linux-* tevo-windows-*.exe 2>/dev/null) >SHA256SUMS)
echo "$out/SHA256SUMS"
