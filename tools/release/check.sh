#!/usr/bin/env bash
# Runs the downloadable engines as users do.
#
#   bash tools/release/check.sh [dist]     every engine in the folder (make release)
#   bash tools/release/check.sh FILE ...   these engines (*.exe: Windows, else Linux)
#
# Linux engines: statically linked (ldd), nothing on standard error, and the
# bench total equal to tests/data/bench_signature. Windows engines run under
# wine (installed with apt-get when missing; WINEDEBUG=-all, a fresh
# WINEPREFIX in a temporary folder): the same bench total, and for one of
# them (the portable one when given) a whole UCI session with CR LF lines,
# info lines that arrive as the search writes them, Windows paths to a
# network file (one with a space, one with a non-ASCII folder name;
# tools/release/uci_session.py) and a
# two-game match at 2000 nodes against a Linux engine (tools/match/match.py).
# An engine built for an instruction set this processor lacks must end with
# its one line about it (status 1); it is then reported as skipped. With
# qemu-x86_64 installed (apt-get install qemu-user), each -v2, -v3 and -v4
# Linux engine is also started on an emulated processor of the level below
# and must end with that line.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ $# -eq 0 ] && set -- dist
engines=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    for f in "$arg"/tevo-linux-* "$arg"/tevo-windows-*.exe; do [ -f "$f" ] && engines+=("$f"); done
  else
    engines+=("$arg")
  fi
done
[ ${#engines[@]} -gt 0 ] || { echo "check.sh: no engines in $*" >&2; exit 2; }

signature=$(cat tests/data/bench_signature)
work=$(mktemp -d)
# At the end: wine's server is stopped first (it may still be writing into
# its prefix), and a folder that cannot be removed is not a failed check.
cleanup() {
  local status=$?
  if [ -d "$work/wine" ] && command -v wineserver >/dev/null 2>&1; then
    WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$work/wine" wineserver -w >/dev/null 2>&1 || true
  fi
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null; } || true
  exit $status
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

# Runs an engine's bench ("$@" is the command) and compares its total.
check_bench() {
  local label=$1; shift
  local status=0
  "$@" bench >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" = 1 ] && grep -q '^this build of Tevo needs a processor' "$work/err"; then
    echo "skip $label: $(tr -d '\r' <"$work/err" | head -n 1)"
    return 1
  fi
  local total
  total=$(tail -n 1 "$work/out" | tr -d '\r' | cut -d ' ' -f 1)
  if [ "$status" != 0 ] || [ "$total" != "$signature" ]; then
    fail "$label: bench ended with status $status and counted '$total' nodes, not $signature (standard error: '$(tr -d '\r' <"$work/err" | head -n 1)')"
    return 1
  fi
  echo "ok   $label: bench $(tail -n 1 "$work/out" | tr -d '\r')"
}

linux=() windows=()
for f in "${engines[@]}"; do
  case "$f" in *.exe) windows+=("$f") ;; *) linux+=("$f") ;; esac
done

# Linux: linked statically, silent at start-up, the signature.
runnable_linux=""
for f in "${linux[@]}"; do
  deps=$(ldd "$f" 2>&1 || true)
  case "$deps" in
    *"not a dynamic executable"*) ;;
    *) fail "$f: linked dynamically ($(echo "$deps" | head -n 1 | tr -s ' \t' ' '))" ;;
  esac
  if check_bench "$f" "$f"; then
    [ -s "$work/err" ] && fail "$f: wrote on standard error: $(head -n 1 "$work/err")"
    # The portable engine is the match opponent when given.
    case "$f" in *-v[234]) [ -n "$runnable_linux" ] || runnable_linux=$f ;; *) runnable_linux=$f ;; esac
  fi
done

# The processor check on emulated older processors.
if command -v qemu-x86_64 >/dev/null 2>&1; then
  for f in "${linux[@]}"; do
    case "$f" in
      *-v2) cpu=qemu64 ;;  # SSE3 but not SSSE3 or SSE4
      *-v3) cpu=Nehalem ;;  # x86-64-v2
      *-v4) cpu=Haswell ;;  # x86-64-v3
      *) continue ;;
    esac
    status=0
    printf 'uci\nquit\n' | qemu-x86_64 -cpu "$cpu" "$f" >"$work/out" 2>"$work/err" || status=$?
    message=$(grep -v '^qemu-x86_64:' "$work/err" || true)
    if [ "$status" = 1 ] && [ ! -s "$work/out" ] && [ "$(echo "$message" | wc -l)" = 1 ] &&
      [[ $message == "this build of Tevo needs a processor with "*"; use the "*" build" ]]; then
      echo "ok   $f on an emulated $cpu: $message"
    else
      fail "$f on an emulated $cpu: status $status, standard error '$message', output '$(head -c 100 "$work/out")'"
    fi
  done
else
  echo "note: qemu-x86_64 is not installed; the processor check on emulated processors is left out"
fi

if [ ${#windows[@]} -gt 0 ]; then
  if ! command -v wine >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then
      echo "installing wine"
      export DEBIAN_FRONTEND=noninteractive
      apt-get install -y -qq wine wine64 >/dev/null ||
        { apt-get update -qq >/dev/null && apt-get install -y -qq wine wine64 >/dev/null; }
    else
      fail "wine is not installed: apt-get install wine wine64"
      exit 1
    fi
  fi
  export WINEDEBUG=-all WINEPREFIX="$work/wine" WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1 || true
  # wineboot returns while the new prefix may still be written: wait for the
  # server to finish, or the first engine may find the prefix half made.
  wineserver -w >/dev/null 2>&1 || true
  session_exe=""
  for f in "${windows[@]}"; do
    if check_bench "$f (wine)" wine "$f"; then
      case "$f" in *-v[234].exe) [ -n "$session_exe" ] || session_exe=$f ;; *) session_exe=$f ;; esac
    fi
  done
  if [ -n "$session_exe" ]; then
    # A network file in a folder with a space in its name, named the Windows way.
    mkdir -p "$work/a folder"
    cp src/dist/tevo.net "$work/a folder/tevo.net"
    net=$(winepath -w "$work/a folder/tevo.net" 2>/dev/null | tr -d '\r')
    # The same file in a folder with a non-ASCII name in the user's temporary
    # folder, named as UTF-8 text (a file dialog's path to a user folder).
    temp=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
    temp_unix=$(winepath -u "$temp" 2>/dev/null | tr -d '\r')
    unicode=()
    if [ -n "$temp" ] && [ -d "$temp_unix" ]; then
      mkdir -p "$temp_unix/ré"
      cp src/dist/tevo.net "$temp_unix/ré/tevo.net"
      unicode=(--net-unicode "$temp\\ré\\tevo.net")
    else
      fail "no temporary folder in the wine prefix ('$temp'): the non-ASCII path is left out"
    fi
    echo "== UCI session with $session_exe under wine (CR LF lines)"
    python3 tools/release/uci_session.py --engine "wine $session_exe" --net "$net" "${unicode[@]}" \
      --crlf --timeout 60 ||
      fail "$session_exe: the UCI session under wine"
    if [ -n "$runnable_linux" ]; then
      echo "== Two games at 2000 nodes: $session_exe under wine against $runnable_linux"
      python3 tools/match/match.py --engine-a "wine $session_exe" --name-a windows \
        --engine-b "$runnable_linux" --name-b linux --option Hash=16 --nodes 2000 --games 2 \
        --concurrency 1 --start-timeout 60 --json "$work/match.json" >"$work/match.out" ||
        fail "$session_exe: match.py ended with an error ($(tail -n 1 "$work/match.out"))"
      tail -n 1 "$work/match.out"
      python3 - "$work/match.json" <<'EOF' || fail "$session_exe: the match under wine"
import json, sys
s = json.load(open(sys.argv[1]))
bad = {k: v for k, v in s["terminations"].items() if k in ("crash", "hang", "time", "illegal") and v}
ok = s["games"] == 2 and not bad and "error" not in s
print("ok   match: %d games, %d-%d-%d, endings %s" % (s["games"], s["wins"], s["draws"], s["losses"],
      {k: v for k, v in s["terminations"].items() if v}) if ok else "match: %r" % s)
sys.exit(0 if ok else 1)
EOF
    fi
  fi
fi

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every engine checked: bench $signature"
