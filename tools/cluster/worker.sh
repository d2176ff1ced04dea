#!/usr/bin/env bash
# Workers of a Tevo cluster in this checkout: N Dask worker processes of one
# thread each (nproc unless told otherwise), each running the tasks with this
# checkout's code and tools (build/tools/, made by 'make tools').
#
#   tools/cluster/worker.sh ADDRESS [--nworkers N] [--tls-ca CA --tls-cert CERT --tls-key KEY]
#
# ADDRESS is the scheduler's, tcp://HOST:PORT or, with the --tls- files,
# tls://HOST:PORT. A worker refuses a task of a client whose tools are of
# another commit (in its source or in build/tools/, which 'make tools'
# stamps with its commit), or that needs a network this checkout lacks:
# keep the checkout at the client's commit and run 'make tools' after each
# update.
# Stop the workers with Ctrl-C or SIGTERM.
set -euo pipefail
[ $# -ge 1 ] && [ "${1#-}" = "$1" ] || { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
address=$1
shift
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/cluster/cluster.sh"
cluster_options worker.sh "nworkers tls-ca tls-cert tls-key" "$@"
nworkers=${opt[nworkers]:-$(nproc)}
case "$nworkers" in '' | *[!0-9]* | 0) echo "worker.sh: --nworkers takes a whole number from 1, not '$nworkers'" >&2; exit 2 ;; esac
cluster_need_dask worker.sh
# DATAGEN and DATATOOL name other builds, as for tools/datagen/chunks.sh.
for tool in "${DATAGEN:-$here/build/tools/tevo-datagen}" "${DATATOOL:-$here/build/tools/tevo-data}"; do
  [ -x "$tool" ] || { echo "worker.sh: $tool is missing: run 'make tools' in $here first" >&2; exit 1; }
done
tls=()
if cluster_tls_flags worker.sh "${opt[tls-ca]:-}" "${opt[tls-cert]:-}" "${opt[tls-key]:-}"; then
  case "$address" in tls://*) ;; *) echo "worker.sh: with the --tls- files the address is tls://HOST:PORT, not $address" >&2; exit 2 ;; esac
fi
export TEVO_ROOT=$here
# Dask samples every worker's stacks a hundred times a second for its
# dashboard; a task here is one long wait on tevo-datagen, so that is CPU
# taken from the games for nothing.
export DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED=${DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED:-False}
export PYTHONPATH=$here/tools/cluster:$here/tools/match${PYTHONPATH:+:$PYTHONPATH}
cd "$here"
echo "worker.sh: $nworkers workers of $here for $address" >&2
exec "$dask_worker" "$address" --nthreads 1 --nworkers "$nworkers" --no-dashboard \
  --local-directory "$here/build/cluster-workers" ${tls[@]+"${tls[@]}"}
