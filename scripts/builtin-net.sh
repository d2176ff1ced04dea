#!/bin/sh
# Writes the built-in network image again from its source, named by the one
# line of networks/BUILTIN:
#   constructed                the network built from the hand-crafted values
#                              (tools/make_net.cpp)
#   networks/genN/genN.ckpt.xz the float checkpoint of a trained generation,
#                              exported by tevo-train (rounding is exact, so
#                              the image comes out bit for bit)
#
#   scripts/builtin-net.sh BUILD OUT    BUILD: a CMake build folder with the
#                                       tools configured (make tools)
set -eu
build=$1 out=$2
source=$(head -n 1 networks/BUILTIN)
case "$source" in
  constructed)
    cmake --build "$build" --target make_net >/dev/null
    "$build/make_net" "$out" >/dev/null ;;
  *.ckpt.xz)
    [ -f "$source" ] || { echo "builtin-net.sh: networks/BUILTIN names $source, which is missing" >&2; exit 1; }
    cmake --build "$build" --target tevo-train >/dev/null
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    xz -dc "$source" > "$work/net.ckpt"
    "$build/tevo-train" export "$work/net.ckpt" --out "$out" >/dev/null ;;
  *) echo "builtin-net.sh: networks/BUILTIN should name 'constructed' or a .ckpt.xz, not '$source'" >&2; exit 1 ;;
esac
