"""What the cluster's clients and workers share: the identity every task
carries (the commit of the tools that must run it and the network it
needs), the check a worker makes before it runs a task, and the connection
to a scheduler.

A worker that would make other bytes than the client expects (tools of
another commit, no network with the sha256 asked for) refuses the task with
TaskRefused, naming itself and the reason, rather than running it.
"""
import hashlib
import os
import socket
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# What the tools are built from: a commit that changes none of these (new
# self-play data, a document) leaves the tools as they were, so a client and
# its workers agree while data commits land.
CODE_PATHS = ["src", "tools", "cmake", "CMakeLists.txt", "Makefile", "scripts"]


class TaskRefused(Exception):
    """A worker's refusal of a task, with the worker and the reason."""


def _git(root, *args):
    # Without optional locks: workers in the checkout of a client that
    # commits each chunk never hold the index lock its commit needs.
    return subprocess.run(["git", "--no-optional-locks", "-C", root] + list(args), capture_output=True, text=True,
                          check=True).stdout


def tools_commit(root=ROOT):
    """The newest commit of the checkout at `root` that changed the code the
    tools are built from; where the work tree differs from it there, a hash
    of the difference is added, so two differently edited trees disagree."""
    commit = _git(root, "rev-list", "-1", "HEAD", "--", *CODE_PATHS).strip()
    diff = _git(root, "diff", "HEAD", "--", *CODE_PATHS)
    if diff:
        commit += "+" + hashlib.sha256(diff.encode()).hexdigest()[:12]
    return commit


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def worker_name():
    """How a worker names itself in a refusal: its host and process."""
    return "%s:%d" % (socket.gethostname(), os.getpid())


def task_identity(network_path, root=ROOT):
    """The identity a client puts into each task: its tools' commit, and the
    network by its path inside the checkout and its sha256."""
    rel = os.path.relpath(os.path.abspath(network_path), root)
    return {"commit": tools_commit(root), "network_path": rel,
            "network_sha256": sha256_file(os.path.join(root, rel))}


def check_task(identity, root=ROOT, own_commit=None):
    """Raises TaskRefused unless this checkout's tools are of the task's
    commit and hold its network; returns the network's absolute path."""
    mine = own_commit or tools_commit(root)
    if mine != identity["commit"]:
        raise TaskRefused("worker %s refuses the task: its tools are of commit %s, the task needs %s "
                          "(update the worker's checkout and run 'make tools')"
                          % (worker_name(), mine, identity["commit"]))
    path = os.path.join(root, identity["network_path"])
    if not os.path.isfile(path) or sha256_file(path) != identity["network_sha256"]:
        raise TaskRefused("worker %s refuses the task: it has no network %s with sha256 %s"
                          % (worker_name(), identity["network_path"], identity["network_sha256"]))
    return path


def security_from_env():
    """Dask's TLS settings from TEVO_TLS_CA, TEVO_TLS_CERT and TEVO_TLS_KEY
    (all three, or none for a plain connection)."""
    ca, cert, key = (os.environ.get(v) for v in ("TEVO_TLS_CA", "TEVO_TLS_CERT", "TEVO_TLS_KEY"))
    if not (ca or cert or key):
        return None
    if not (ca and cert and key):
        raise SystemExit("TLS needs all three of TEVO_TLS_CA, TEVO_TLS_CERT and TEVO_TLS_KEY")
    from distributed.security import Security
    return Security(tls_ca_file=ca, tls_client_cert=cert, tls_client_key=key, require_encryption=True)


def connect(address, timeout=30):
    """A client of the scheduler at `address` (tls://HOST:PORT with the TLS
    variables set, else tcp://HOST:PORT or HOST:PORT)."""
    from distributed import Client
    security = security_from_env()
    return Client(address, timeout=timeout, **({"security": security} if security else {}))


if __name__ == "__main__":
    # `make tools` records what it built from: build/tools/tools-commit.
    print(tools_commit())
