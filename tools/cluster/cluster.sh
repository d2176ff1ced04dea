# What scheduler.sh and worker.sh share (sourced): Dask's programs for
# Debian's Python, and the TLS flags.
#
#   cluster_options NAME "OPTION..." ARG...
#                                 read ARG... as "--OPTION VALUE" pairs of
#                                 the OPTIONs named into the associative
#                                 array `opt` (by OPTION); stop on others
#   cluster_need_dask NAME        set dask_scheduler and dask_worker, or stop
#                                 with the apt-get line when Dask is missing
#   cluster_tls_flags NAME CA CERT KEY
#                                 fill the array `tls` with Dask's TLS flags
#                                 for the three files (all or none); false
#                                 when none is given

cluster_options() {
  local me=$1 known=" $2 "
  shift 2
  declare -gA opt=()
  while [ $# -gt 0 ]; do
    case "$known" in *" ${1#--} "*) ;; *)
      echo "$me: unknown option $1 (see the top of the script)" >&2; exit 2 ;;
    esac
    [ $# -ge 2 ] || { echo "$me: $1 needs a value" >&2; exit 2; }
    opt[${1#--}]=$2
    shift 2
  done
}

cluster_need_dask() {
  local python=${CLUSTER_PYTHON:-/usr/bin/python3}
  dask_scheduler=${DASK_SCHEDULER:-/usr/bin/dask-scheduler}
  dask_worker=${DASK_WORKER:-/usr/bin/dask-worker}
  if ! [ -x "$python" ] || ! "$python" -c 'import distributed' 2>/dev/null || ! [ -x "$dask_scheduler" ] ||
     ! [ -x "$dask_worker" ]; then
    echo "$1: Dask is missing: apt-get install python3-distributed (for $python)" >&2
    exit 1
  fi
}

cluster_tls_flags() {
  local me=$1 ca=$2 cert=$3 key=$4 f
  tls=()
  [ -z "$ca$cert$key" ] && return 1
  if [ -z "$ca" ] || [ -z "$cert" ] || [ -z "$key" ]; then
    echo "$me: TLS needs all three of --tls-ca, --tls-cert and --tls-key" >&2
    exit 2
  fi
  for f in "$ca" "$cert" "$key"; do
    [ -r "$f" ] || { echo "$me: cannot read $f" >&2; exit 1; }
  done
  tls=(--tls-ca-file "$ca" --tls-cert "$cert" --tls-key "$key")
}
