#!/bin/sh
# Makes sure the tools and libraries of one kind of build are installed.
#
#   scripts/setup-deps.sh build    compiler, CMake and make: the engine alone
#   scripts/setup-deps.sh test     the same, GoogleTest, liblzma and xz (the training tools' tests),
#                                  Python 3 and git (the scripts' tests) and Dask's distributed
#                                  for Debian's Python (the cluster's tests)
#   scripts/setup-deps.sh tools    the engine's and liblzma and xz (the training tools)
#   scripts/setup-deps.sh bench    the same and Google Benchmark
#   scripts/setup-deps.sh cluster  the tools' and Dask for Debian's /usr/bin/python3 and openssl
#                                  (tools/cluster/, its tests and its TLS certificates)
#   scripts/setup-deps.sh ci       everything CI builds and runs
#
# Missing Debian packages are installed with apt-get when run as root;
# otherwise the script stops with the apt-get line to run. The Makefile and
# .ci/run call it before they build.
set -eu

# What a kind needs: "check package" pairs, where the check is either a
# command on the PATH, a file at an absolute path, or a header file under
# /usr/include or /usr/local/include.
needs() {
  case "$1" in
    build) echo "cmake cmake" "g++ g++" "make make" ;;
    test) needs tools; echo "gtest/gtest.h libgtest-dev" "python3 python3" "git git" \
      "/usr/bin/dask-scheduler python3-distributed" ;;
    tools) needs build; echo "lzma.h liblzma-dev" "xz xz-utils" ;;
    bench) needs build; echo "benchmark/benchmark.h libbenchmark-dev" "gtest/gtest.h libgtest-dev" ;;
    cluster) needs tools; echo "dask-scheduler python3-distributed" "openssl openssl" ;;
    ci) needs test; needs cluster; echo "benchmark/benchmark.h libbenchmark-dev" ;;
    *) echo "usage: scripts/setup-deps.sh build|test|tools|bench|cluster|ci" >&2; exit 2 ;;
  esac
}

present() {
  case "$1" in
    /*) [ -e "$1" ] ;;
    */* | *.h) [ -f "/usr/include/$1" ] || [ -f "/usr/local/include/$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

list=$(needs "${1:-build}")
missing=""
set -- $list
while [ $# -ge 2 ]; do
  present "$1" || case " $missing " in *" $2 "*) ;; *) missing="$missing $2" ;; esac
  shift 2
done
missing=${missing# }
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "Tevo needs these packages first:" >&2
  echo "  sudo apt-get install $missing" >&2
  exit 1
fi
echo "installing $missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq $missing >/dev/null 2>&1 ||
  { apt-get update -qq >/dev/null && apt-get install -y -qq $missing >/dev/null; }
