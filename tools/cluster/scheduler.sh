#!/usr/bin/env bash
# The Dask scheduler of a Tevo cluster: clients (tools/datagen/chunks.sh with
# SCHEDULER=ADDRESS, tools/generations/generation.py --scheduler ADDRESS) hand
# it tasks, workers (tools/cluster/worker.sh) run them.
#
#   tools/cluster/scheduler.sh [--host H] [--port P] [--tls-ca CA --tls-cert CERT --tls-key KEY]
#
# It listens on 127.0.0.1:8786 unless told otherwise. A scheduler runs what
# its clients send: give --host only on a network you trust, never open the
# port to the internet, or use TLS (the three --tls- files; the README shows
# how to make them with openssl), which then admits only holders of a
# certificate signed by CA. Stop it with Ctrl-C or SIGTERM.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/cluster/cluster.sh"
cluster_options scheduler.sh "host port tls-ca tls-cert tls-key" "$@"
host=${opt[host]:-127.0.0.1} port=${opt[port]:-8786}
cluster_need_dask scheduler.sh
tls=() protocol=tcp
if cluster_tls_flags scheduler.sh "${opt[tls-ca]:-}" "${opt[tls-cert]:-}" "${opt[tls-key]:-}"; then protocol=tls; fi
echo "scheduler.sh: scheduler at $protocol://$host:$port" >&2
exec "$dask_scheduler" --host "$host" --port "$port" --protocol "$protocol" --no-dashboard --no-show \
  ${tls[@]+"${tls[@]}"}
