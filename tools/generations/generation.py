#!/usr/bin/env python3
"""One generation of Tevo's network, step by step.

  tools/generations/generation.py [options] STEP...

Steps (the default loop is data train export match install strength plot):
  data      self-play with the built-in network into data/<network>/, in
            committed, manifested chunks (tools/datagen/chunks.sh; with
            --scheduler ADDRESS played by the workers of a Dask cluster)
  train     tevo-train on every manifested data file, in the stated order
            (below), into networks/genN/run
  export    the run's best checkpoint as the image networks/genN/genN.net
  match     an SPRT of the image against the built-in network at fixed
            nodes, in committed parts summed into networks/genN/sprt.json
            (run again, it goes on where it stopped); with --scheduler
            ADDRESS the games are played by a Dask cluster's workers
            (tools/cluster/sprt_tasks.py; run on /usr/bin/python3)
  install   the image becomes the built-in network: everything is prepared
            and checked aside, then put in place and committed in one step
  rollback  undoes the newest install (a new commit restoring the parent)
  strength  the image against the hand-crafted testing build
            (networks/genN/vs-hce.json)
  plot      docs/loss.png, docs/strength.png, docs/strength-data.png and
            docs/strength-chain.png (tools/generations/plot.sh)
  final     the README's strength table for the image: each match in
            committed parts summed into networks/genN/final-NAME.json
            (run again, it goes on where it stopped; --final-only NAME,...
            plays some of them)
  table     docs/networks.md's table written again from the state file

The state lives in networks/generations.json: per generation its parent, the
data it was trained on, the training settings, the SPRT, the bench
signature and the sha256 of its image and checkpoint. docs/networks.md's
table is written from it.

Data order: data/hce/ first (the hand-crafted evaluation's games), then
data/genN/ by generation number; within a folder the files in MANIFEST
order. Only files a MANIFEST lists (whole chunks) are used.

Every failure prints why and exits with status 1; a failed install leaves
the tree as it was.
"""
import argparse
import csv
import json
import logging
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "match"))
import sprt_sum  # noqa: E402  (the runner's sum of SPRT parts)
import match as match_runner  # noqa: E402  (its core count and concurrency defaults)
sys.path.insert(0, os.path.join(HERE, "..", "cluster"))
import common as cluster_common  # noqa: E402  (the file hash the cluster's identities use too)

STATE = "networks/generations.json"
TABLE_BEGIN = "<!-- generations: written by tools/generations/generation.py table -->"
TABLE_END = "<!-- end of generations -->"
# Adjudication of the generation matches: a side both engines score at
# 1000 cp or more for 4 moves each wins; from ply 80, 8 moves each within
# 10 cp are a draw; 400 plies are a draw.
ADJUDICATION = ("--resign-score 1000 --resign-moves 4 --draw-score 10 --draw-moves 8 --draw-after 80 "
                "--max-plies 400")
STEPS = ("data", "train", "export", "match", "install", "rollback", "strength", "plot", "final", "table")
DEFAULT_LOOP = ("data", "train", "export", "match", "install", "strength", "plot")


class Failure(Exception):
    """A step that cannot go on; the message says why."""


# ---------------------------------------------------------------- helpers

def log(text):
    print("generation.py: " + text, file=sys.stderr, flush=True)


def run(cmd, what, cwd=None, capture=False, env=None):
    """Runs a command; a failure becomes a Failure naming `what`."""
    try:
        done = subprocess.run(cmd, cwd=cwd, env=env, text=True,
                              stdout=subprocess.PIPE if capture else None)
    except OSError as e:
        raise Failure("%s: cannot run %s: %s" % (what, cmd[0], e.strerror))
    if done.returncode != 0:
        raise Failure("%s failed (exit status %d): %s" % (what, done.returncode, " ".join(map(shlex.quote, cmd))))
    return done.stdout if capture else None


sha256 = cluster_common.sha256_file


def read_file(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write_atomic(path, text):
    """Writes a text file through a temporary name and a rename."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def fault_point(name):
    """Test hook: GENERATION_FAIL=<name> makes the step fail here, so the
    tests can check that every failure point leaves the tree as it was."""
    if os.environ.get("GENERATION_FAIL") == name:
        raise Failure("failing at '%s' (GENERATION_FAIL)" % name)


def generation_number(name):
    m = re.fullmatch(r"gen(\d+)", name)
    return int(m.group(1)) if m else None


# ---------------------------------------------------------------- state

def load_state(root):
    path = os.path.join(root, STATE)
    if not os.path.exists(path):
        return {"builtin": "constructed", "generations": []}
    with open(path) as f:
        return json.load(f)


def state_text(state):
    return json.dumps(state, indent=2) + "\n"


def find_generation(state, gen):
    for g in state["generations"]:
        if g["gen"] == gen:
            return g
    return None


# ---------------------------------------------------------------- data

def read_manifest(path):
    """The rows of a MANIFEST as dictionaries keyed by its header's names."""
    rows, names = [], None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("#"):
                if names is None:
                    names = line.lstrip("#").strip().split("\t")
                continue
            if names is None:
                raise Failure("%s: no header line naming the columns" % path)
            fields = line.split("\t")
            if len(fields) != len(names):
                raise Failure("%s:%d: %d fields, the header names %d" % (path, number, len(fields), len(names)))
            rows.append(dict(zip(names, fields)))
    return rows


def data_folders(root, data="data"):
    """data/hce first, then data/genN by N: the training list's order.
    `data` is the data root, relative to root or absolute."""
    base = os.path.join(root, data)
    found = []
    for name in os.listdir(base) if os.path.isdir(base) else []:
        if not os.path.isfile(os.path.join(base, name, "MANIFEST")):
            continue
        n = 0 if name == "hce" else generation_number(name)
        if n is None:
            raise Failure("%s/%s: not a network's name (hce or genN)" % (data, name))
        found.append((n, name))
    return [os.path.join(data, name) for _, name in sorted(found)]


def data_files(root, data="data"):
    """Every manifested data file, in the training order (paths from root)."""
    files = []
    for folder in data_folders(root, data):
        for row in read_manifest(os.path.join(root, folder, "MANIFEST")):
            path = os.path.join(folder, row["file"])
            if not os.path.exists(os.path.join(root, path)):
                raise Failure("%s lists %s, which is missing" % (folder + "/MANIFEST", row["file"]))
            files.append(path)
    return files


def data_counts(root, folder, used=None):
    """Games and positions a MANIFEST lists (of the files in `used`, when
    given), and the settings its rows agree on."""
    rows = read_manifest(os.path.join(root, folder, "MANIFEST"))
    if used is not None:
        rows = [r for r in rows if os.path.join(folder, r["file"]) in used]
    games = sum(int(r["games"]) for r in rows)
    positions = sum(int(r["positions"]) for r in rows)
    same = lambda key: ",".join(sorted({r.get(key, "?") for r in rows}))
    return {"folder": folder, "files": len(rows), "games": games, "positions": positions,
            "evaluator": same("evaluator"), "nodes": same("nodes"), "network_sha256": same("network_sha256")}


# ---------------------------------------------------------------- networks

def image_header(ctx, image):
    """The image's header as tevo-train prints it (name value lines)."""
    out = run([ctx.tevo_train, "info", image], "reading the header of " + image, capture=True)
    header = {}
    for line in out.splitlines():
        key, _, value = line.partition(" ")
        if key:
            header[key] = value.strip()
    return header


def check_header(ctx, image):
    """The image must have the shape of the built-in one."""
    want = image_header(ctx, os.path.join(ctx.root, "src/dist/tevo.net"))
    got = image_header(ctx, image)
    if got != want:
        raise Failure("%s has the header %s; the built-in image has %s" % (image, got, want))


def bench_with_image(ctx, image, build):
    """Builds the engine with `image` built in and returns tevo bench's
    first and last lines."""
    run([ctx.cmake, "-S", ctx.root, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTEVO_TESTS=OFF",
         "-DTEVO_TRAINING_TOOLS=OFF", "-DTEVO_NET=" + os.path.abspath(image)], "configuring the engine",
        capture=True)
    run([ctx.cmake, "--build", build, "--target", "tevo", "-j", str(ctx.jobs)], "building the engine", capture=True)
    out = run([os.path.join(build, "tevo"), "bench"], "tevo bench", capture=True).splitlines()
    if not out or not re.match(r"^\d+ nodes", out[-1]):
        raise Failure("tevo bench printed no total")
    return out[0], out[-1]


# ---------------------------------------------------------------- matches

def runner_command(ctx):
    if ctx.runner == "tevo":
        return [sys.executable, os.path.join(ctx.root, "tools/match/match.py")]
    if ctx.runner == "fastchess":
        return [sys.executable, os.path.join(ctx.root, "tools/match/fastchess.py")]
    return shlex.split(ctx.runner)


def worker_threads(ctx):
    """Threads of the self-play and the training: --concurrency, or every core."""
    return ctx.concurrency or match_runner.cores()


def match_concurrency(ctx, limit):
    """Games at once of a match: --concurrency, or every core at fixed nodes
    and one fewer on the clock (the runner warns when given more)."""
    if ctx.concurrency:
        return ctx.concurrency
    return match_runner.default_concurrency("tc" if "--tc" in limit else "nodes")


def match_args(ctx, engine_a, engine_b, limit, games, seed, offset=0):
    """The runner's options of a match (without its output files)."""
    return engine_a + engine_b + limit + shlex.split(ctx.adjudication) + [
        "--games", str(games), "--openings", ctx.openings, "--seed", str(seed), "--opening-offset", str(offset),
        "--concurrency", str(match_concurrency(ctx, limit))]


def play(ctx, engine_a, engine_b, limit, games, json_out, pgn_out, seed, offset=0):
    """One match through the chosen runner; the summary is written to a
    temporary name first, so a summary on disk is always a finished match."""
    # The runner appends to its PGN: games of a broken-off earlier try go.
    if os.path.exists(pgn_out):
        os.remove(pgn_out)
    cmd = runner_command(ctx) + match_args(ctx, engine_a, engine_b, limit, games, seed, offset) + [
        "--pgn", pgn_out, "--json", json_out + ".part"]
    run(cmd, "the match " + os.path.basename(json_out))
    if not os.path.exists(json_out + ".part"):
        raise Failure("the runner wrote no summary %s" % (json_out + ".part"))
    try:
        why = sprt_sum.disagreement(json.loads(read_file(json_out + ".part")))
    except (KeyError, TypeError, ValueError) as e:
        why = "it is not a match summary (%s)" % e
    if why:
        raise Failure("the runner's summary %s: %s" % (json_out + ".part", why))
    os.replace(json_out + ".part", json_out)
    run(["xz", "-9", "-f", pgn_out], "compressing " + pgn_out)


def engine(ctx, side, command, name, options):
    args = ["--engine-" + side, command, "--name-" + side, name]
    for o in options:
        args += ["--option-" + side, o]
    return args


def git(ctx, *args, capture=False):
    return run(["git", "-C", ctx.root] + list(args), "git " + args[0], capture=capture)


def commit(ctx, message, paths):
    if ctx.no_commit:
        return
    git(ctx, "add", "--", *paths)
    git(ctx, "commit", "-q", "-m", message, "--", *paths)


# ---------------------------------------------------------------- steps

def newest(state):
    return state["generations"][-1] if state["generations"] else None


def step_data(ctx):
    """Self-play of the built-in network into data/<its name>/."""
    state = load_state(ctx.root)
    builtin = state["builtin"]
    if builtin == "constructed":
        evaluator, folder, seed = ["--eval", "hce"], os.path.join(ctx.data, "hce"), 1
    else:
        g = find_generation(state, generation_number(builtin))
        evaluator, folder = ["--net", os.path.join(ctx.root, g["image"]["path"])], os.path.join(ctx.data, builtin)
        # Each network's games have a seed of their own: hce 1, gen1 2, ...
        seed = g["gen"] + 1
    # --chunks more chunks after those the folder has, of the same size.
    manifest = os.path.join(ctx.root, folder, "MANIFEST")
    rows = read_manifest(manifest) if os.path.exists(manifest) else []
    for r in rows:
        if (int(r["games"]), r["nodes"], r["seed"]) != (ctx.chunk_games, str(ctx.nodes), str(seed)):
            raise Failure("%s: %s has %s games at %s nodes, seed %s; this run: %d games at %d nodes, seed %d "
                          "(one folder, one setting)" % (manifest, r["file"], r["games"], r["nodes"], r["seed"],
                                                         ctx.chunk_games, ctx.nodes, seed))
    inside = not os.path.relpath(os.path.join(ctx.root, folder), ctx.root).startswith("..")
    env = dict(os.environ, COMMIT="1" if inside and not ctx.no_commit else "0")
    # Through a cluster the workers play one game each at once, whatever
    # --concurrency says; the files are the same.
    env.pop("SCHEDULER", None)
    if ctx.scheduler:
        env["SCHEDULER"] = ctx.scheduler
    run([os.path.join(ctx.root, "tools/datagen/chunks.sh"), os.path.join(ctx.root, folder),
         str(len(rows) + ctx.chunks), str(ctx.chunk_games)] + evaluator + ["--nodes", str(ctx.nodes), "--seed", str(seed),
                                              "--threads", str(worker_threads(ctx)), "--report", "60"],
        "self-play", env=env)


def run_dir(ctx):
    return os.path.join(ctx.root, "networks", "gen%d" % ctx.gen, "run")


def step_train(ctx):
    files = data_files(ctx.root, ctx.data)
    if not files:
        raise Failure("no manifested data under %s" % ctx.data)
    out = run_dir(ctx)
    os.makedirs(out, exist_ok=True)
    cmd = [ctx.tevo_train, "train", "--data"] + [os.path.join(ctx.root, f) for f in files] + [
        "--out", out, "--epochs", str(ctx.epochs), "--lambda", str(ctx.lam), "--report", "30"]
    if ctx.init:
        init = ctx.init
        if init.endswith(".xz"):  # a committed checkpoint
            init = os.path.join(out, "init.ckpt")
            with open(init, "wb") as f:
                if subprocess.run(["xz", "-dc", ctx.init], stdout=f).returncode != 0:
                    raise Failure("unpacking %s failed" % ctx.init)
        cmd += ["--init", init]
    extra = shlex.split(ctx.train_args)
    # The trainer's own default is a thread per processor the machine
    # reports, which may be more than this run may use.
    if "--threads" not in extra:
        cmd += ["--threads", str(worker_threads(ctx))]
    run(cmd + extra, "training")
    settings = {"data": data_folders(ctx.root, ctx.data), "files": len(files), "epochs": ctx.epochs,
                "lambda": ctx.lam, "init": ctx.init, "args": ctx.train_args,
                # What the run read, counted now: chunks added later are not part of it.
                "data_counts": {f: data_counts(ctx.root, f, used=files) for f in data_folders(ctx.root, ctx.data)}}
    settings["positions"] = sum(c["positions"] for c in settings["data_counts"].values())
    write_atomic(os.path.join(out, "settings.json"), json.dumps(settings, indent=2) + "\n")


def image_path(ctx):
    return os.path.join(ctx.root, "networks", "gen%d" % ctx.gen, "gen%d.net" % ctx.gen)


def step_export(ctx):
    best = os.path.join(run_dir(ctx), "best.ckpt")
    if not os.path.exists(best):
        raise Failure("no checkpoint %s: run the train step" % best)
    run([ctx.tevo_train, "export", best, "--out", image_path(ctx)], "export")
    check_header(ctx, image_path(ctx))


def sprt_parts(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if re.fullmatch(r"sprt-part\d+\.json", n))


def sum_parts(ctx, parts, *alpha_beta):
    """The summed summary of committed match parts; a part that is not a
    summary of the same match, or whose W-D-L and pair counts disagree, is
    refused."""
    try:
        return sprt_sum.sum_parts([os.path.relpath(p, ctx.root) for p in parts], ctx.elo0, ctx.elo1, *alpha_beta)
    except sprt_sum.PartsError as e:
        raise Failure("the match parts cannot be summed: %s" % e)


def sprt_total(ctx, folder):
    """Sums the parts in `folder` into its sprt.json; returns the sum (None
    without parts) and whether the SPRT is over: decided, or undecided
    after --sprt-games."""
    parts = sprt_parts(folder)
    if not parts:
        return None, False
    total = sum_parts(ctx, parts, ctx.alpha, ctx.beta)
    write_atomic(os.path.join(folder, "sprt.json"), json.dumps(total, indent=2) + "\n")
    log("SPRT after %d games: LLR %.2f [%.2f, %.2f], %s" % (
        total["games"], total["sprt"]["llr"], total["sprt"]["lower"], total["sprt"]["upper"],
        total["sprt"]["result"] or "undecided"))
    if total["sprt"]["result"]:
        return total, True
    if total["games"] >= ctx.sprt_games:
        log("the SPRT is undecided after %d games (--sprt-games): gen%d is not installed" % (
            total["games"], ctx.gen))
        return total, True
    return total, False


def sprt_engines(ctx, tevo, image):
    """The SPRT's engines: the image under test against the built-in one."""
    opts = ["Hash=16", "Threads=1"]
    return (engine(ctx, "a", tevo, "gen%d" % ctx.gen, opts + ["evalfile=" + image]),
            engine(ctx, "b", tevo, "builtin", opts))


def step_match(ctx):
    image = image_path(ctx)
    if not os.path.exists(image):
        raise Failure("no image %s: run the export step" % image)
    folder = os.path.dirname(image)
    # The parts are summed only when they are games of this very image.
    played_by = os.path.join(folder, "sprt-image.sha256")
    if sprt_parts(folder):
        if not os.path.exists(played_by) or read_file(played_by).strip() != sha256(image):
            raise Failure("the SPRT parts in %s were played by another image than %s: move them away first"
                          % (os.path.relpath(folder, ctx.root), os.path.relpath(image, ctx.root)))
    else:
        write_atomic(played_by, sha256(image) + "\n")
    total, done = sprt_total(ctx, folder)
    if done:
        return total
    if ctx.scheduler:
        return match_on_cluster(ctx, folder, image, played_by, total)
    tevo = built_engine(ctx)
    while not done:
        played = total["games"] if total else 0
        number = len(sprt_parts(folder)) + 1
        name = os.path.join(folder, "sprt-part%02d" % number)
        a, b = sprt_engines(ctx, tevo, image)
        play(ctx, a, b, ["--nodes", str(ctx.sprt_nodes)], ctx.sprt_part, name + ".json", name + ".pgn",
             seed=ctx.gen, offset=played // 2)
        commit(ctx, "Generation %d SPRT, part %02d" % (ctx.gen, number), [name + ".json", name + ".pgn.xz", played_by])
        total, done = sprt_total(ctx, folder)
    return total


def match_on_cluster(ctx, folder, image, played_by, total):
    """The SPRT's remaining parts played through the scheduler at
    --scheduler: the same parts, files and commits as played here, each
    part written once all its pairs are in (tools/cluster/sprt_tasks.py)."""
    if ctx.runner != "tevo":
        raise Failure("--scheduler plays with tools/match/match.py; --runner %s does not go with it" % ctx.runner)
    if ctx.engine:
        raise Failure("--scheduler: every worker plays with its own checkout's engine; --engine does not go with it")
    try:
        import distributed  # noqa: F401
    except ImportError:
        raise Failure("--scheduler needs Dask's distributed, which %s lacks: run the driver with /usr/bin/python3 "
                      "(Debian's python3-distributed)" % sys.executable)
    import sprt_tasks  # noqa: E402
    import match  # noqa: E402  (the runner's settings, as a local part has them)
    played = total["games"] if total else 0
    have = len(sprt_parts(folder))
    part_games = ctx.sprt_part + ctx.sprt_part % 2
    count = max(1, -(-(ctx.sprt_games - played) // part_games))
    limit = ["--nodes", str(ctx.sprt_nodes)]
    tevo = os.path.join(ctx.root, "tevo")  # each worker's own engine takes its place
    parts = []
    for j in range(count):
        name = os.path.join(folder, "sprt-part%02d" % (have + j + 1))
        offset = played // 2 + j * part_games // 2
        a, b = sprt_engines(ctx, tevo, image)
        try:
            cfg = match.config_from_args(match_args(ctx, a, b, limit, ctx.sprt_part, ctx.gen, offset) + [
                "--pgn", name + ".pgn", "--json", name + ".json"])
        except match.UsageError as e:
            raise Failure("the SPRT's settings: %s" % e)
        fens = [cfg.fens[(cfg.offset + i) % len(cfg.fens)] for i in range(cfg.games // 2)]
        a, b = sprt_engines(ctx, sprt_tasks.ENGINE, sprt_tasks.IMAGE)
        argv = a + b + limit + shlex.split(ctx.adjudication) + ["--games", str(ctx.sprt_part)]
        parts.append({"name": name, "cfg": cfg, "fens": fens, "argv": argv})
    summed = [total, False]  # the sum of the parts written

    def write_part(k, summary):
        name = parts[k]["name"]
        run(["xz", "-9", "-f", name + ".pgn"], "compressing " + name + ".pgn")
        write_atomic(name + ".json", json.dumps(summary, indent=2) + "\n")
        commit(ctx, "Generation %d SPRT, part %02d" % (ctx.gen, have + k + 1),
               [name + ".json", name + ".pgn.xz", played_by])
        summed[:] = sprt_total(ctx, folder)
        return summed[1]

    try:
        identity = sprt_tasks.match_identity(image, os.path.join(ctx.root, "src/dist/tevo.net"), ctx.root)
    except (OSError, subprocess.CalledProcessError) as e:
        raise Failure("the SPRT's task identity: %s" % e)
    log("the SPRT through the scheduler at %s: up to %d parts of %d games, %d pairs a task, tools of commit %s" % (
        ctx.scheduler, count, part_games, ctx.task_pairs, identity["image"]["commit"][:12]))
    try:
        client = cluster_common.connect(ctx.scheduler)
    except (OSError, TimeoutError) as e:
        raise Failure("cannot reach the scheduler at %s: %s" % (ctx.scheduler, e))
    try:
        sprt_tasks.play_parts(client, identity, parts, write_part, (ctx.elo0, ctx.elo1, ctx.alpha, ctx.beta),
                              task_pairs=ctx.task_pairs, task_time=ctx.task_time, log=log,
                              penta=total["pentanomial"] if total else None)
    except sprt_tasks.ClusterError as e:
        raise Failure("the SPRT through %s: %s" % (ctx.scheduler, e))
    finally:
        if client.status != "running":  # the scheduler is gone: its client's last complaints say no more
            logging.disable(logging.CRITICAL)
        try:
            client.close(timeout=5)
        except Exception:  # a scheduler already gone: nothing more to close
            pass
    return summed[0]


def readme_with_bench(text, first, last):
    """The README's two bench lines replaced by the new ones."""
    text, n1 = re.subn(r"(?m)^\d+ nodes, [0-9.]+ s, \d+ thousand nodes a second$", lambda m: last, text)
    start = re.escape("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
    text, n2 = re.subn(r"(?m)^ +\d+ nodes +[a-h1-8qrbn]+  " + start + "$", lambda m: first, text)
    if n1 != 1 or n2 != 1:
        raise Failure("README.md: found %d total and %d start-position bench lines, not one each" % (n1, n2))
    return text


def loss_summary(path):
    with open(path) as f:
        rows = [r for r in csv.DictReader(f) if r.get("epoch") and float(r["epoch"]).is_integer()]
    if not rows:
        raise Failure("%s has no epoch rows" % path)
    # Without validation games (a tiny data set) the last epoch is the best.
    scored = [r for r in rows if r.get("val_loss") not in (None, "", "nan")]
    # Curves written before losses had nine digits can tie in the sixth; the
    # trainer's log then says which epoch it kept.
    best = min(scored, key=lambda r: float(r["val_loss"])) if scored else rows[-1]
    last = rows[-1]
    return {"epochs": int(float(last["epoch"])), "best_epoch": int(float(best["epoch"])),
            "train_loss": float(last["train_loss"]), "val_loss": float(best["val_loss"]) if scored else None,
            "minutes": round(float(last["seconds"]) / 60.0, 1)}


def sprt_record(path, nodes):
    s = json.loads(read_file(path))
    e = s.get("elo_pairs") or {}
    sp = s["sprt"]
    return {"file": path, "nodes": nodes, "games": s["games"], "wins": s["wins"], "draws": s["draws"],
            "losses": s["losses"], "pentanomial": s["pentanomial"], "elo": e.get("elo"), "low": e.get("low"),
            "high": e.get("high"), "elo0": sp["elo0"], "elo1": sp["elo1"], "llr": sp["llr"], "result": sp["result"]}


def generation_entry(ctx, state, folder, sprt, last, ckpt_xz, image):
    """The state file's record of a newly installed generation."""
    settings_path = os.path.join(run_dir(ctx), "settings.json")
    settings = json.loads(read_file(settings_path)) if os.path.exists(settings_path) else {}
    parent = state["builtin"]
    played = os.path.join(ctx.data, "hce" if parent == "constructed" else parent)
    nodes = int(re.sub(r"\D", "", sprt.get("limits", "")) or ctx.sprt_nodes)
    rel = lambda p: os.path.relpath(p, ctx.root)
    counted = settings.pop("data_counts", {})
    parent_games = counted.get(played)
    if parent_games is None and os.path.isdir(os.path.join(ctx.root, played)):
        parent_games = data_counts(ctx.root, played)
    entry = {"gen": ctx.gen, "name": "gen%d" % ctx.gen, "parent": parent, "parent_games": parent_games,
             "training": dict(settings, **loss_summary(os.path.join(run_dir(ctx), "loss.csv"))),
             "sprt": sprt_record(rel(os.path.join(folder, "sprt.json")), nodes),
             "bench": int(last.split()[0]),
             "image": {"path": rel(image), "sha256": sha256(image)},
             "checkpoint": {"path": rel(ckpt_xz), "sha256": sha256(ckpt_xz)},
             "loss": rel(os.path.join(folder, "loss.csv"))}
    if "positions" not in entry["training"]:
        entry["training"]["positions"] = sum(
            data_counts(ctx.root, f)["positions"] for f in entry["training"].get("data", []))
    return entry


def step_install(ctx):
    state = load_state(ctx.root)
    if find_generation(state, ctx.gen):
        raise Failure("gen%d is installed already" % ctx.gen)
    image = image_path(ctx)
    folder = os.path.dirname(image)
    sprt_path = os.path.join(folder, "sprt.json")
    if not os.path.exists(sprt_path):
        raise Failure("no SPRT result %s: run the match step" % sprt_path)
    sprt = json.loads(read_file(sprt_path))
    result = (sprt.get("sprt") or {}).get("result")
    if result != "H1":
        raise Failure("gen%d did not pass its SPRT (%s): the built-in network stays" % (ctx.gen, result))
    # The state records both counts: they must be the same games.
    try:
        why = sprt_sum.disagreement(sprt)
    except (KeyError, TypeError, ValueError) as e:
        why = "it is not a match summary (%s)" % e
    if why:
        raise Failure("%s: %s" % (os.path.relpath(sprt_path, ctx.root), why))
    best = os.path.join(run_dir(ctx), "best.ckpt")
    for need in (image, best, os.path.join(run_dir(ctx), "loss.csv")):
        if not os.path.exists(need):
            raise Failure("%s is missing" % need)
    check_header(ctx, image)
    fault_point("checked")

    # Everything is prepared aside first.
    stage = tempfile.mkdtemp(prefix="install-", dir=os.path.join(ctx.root, "build") if os.path.isdir(
        os.path.join(ctx.root, "build")) else None)
    try:
        ckpt_xz = os.path.join(stage, "gen%d.ckpt.xz" % ctx.gen)
        with open(ckpt_xz, "wb") as out:
            if subprocess.run(["xz", "-9", "-c", best], stdout=out).returncode != 0:
                raise Failure("compressing %s failed" % best)
        # The committed checkpoint is the image's source: exported again it
        # must give the image bit for bit.
        unpacked = os.path.join(stage, "check.ckpt")
        with open(unpacked, "wb") as out:
            if subprocess.run(["xz", "-dc", ckpt_xz], stdout=out).returncode != 0:
                raise Failure("unpacking %s failed" % ckpt_xz)
        again = os.path.join(stage, "again.net")
        run([ctx.tevo_train, "export", unpacked, "--out", again], "exporting the checkpoint again", capture=True)
        if sha256(again) != sha256(image):
            raise Failure("the checkpoint does not export to %s bit for bit" % image)
        fault_point("exported")
        first, last = bench_with_image(ctx, image, os.path.join(stage, "engine"))
        fault_point("bench")

        # The new contents of every file the install writes.
        final_ckpt = os.path.join(folder, "gen%d.ckpt.xz" % ctx.gen)
        entry = generation_entry(ctx, state, folder, sprt, last, ckpt_xz, image)
        entry["checkpoint"]["path"] = os.path.relpath(final_ckpt, ctx.root)
        new_state = dict(state, builtin="gen%d" % ctx.gen, generations=state["generations"] + [entry])
        readme = readme_with_bench(read_file(os.path.join(ctx.root, "README.md")), first, last)
        writes = {  # path from root -> staged file
            "src/dist/tevo.net": image,
            "networks/BUILTIN": stage_text(stage, "BUILTIN", os.path.relpath(final_ckpt, ctx.root) + "\n"),
            "tests/data/bench_signature": stage_text(stage, "signature", last.split()[0] + "\n"),
            "README.md": stage_text(stage, "README.md", readme),
            STATE: stage_text(stage, "state", state_text(new_state)),
            "docs/networks.md": stage_text(stage, "networks.md", docs_with_table(ctx.root, new_state)),
            os.path.relpath(final_ckpt, ctx.root): ckpt_xz,
            os.path.relpath(os.path.join(folder, "loss.csv"), ctx.root): os.path.join(run_dir(ctx), "loss.csv"),
        }
        fault_point("staged")
        put_in_place_and_commit(ctx, stage, writes, [os.path.relpath(image, ctx.root), os.path.relpath(
            sprt_path, ctx.root)], "Generation %d network built in (bench %s)" % (ctx.gen, last.split()[0]))
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    log("gen%d is the built-in network; bench %s" % (ctx.gen, last.split()[0]))


def stage_text(stage, name, text):
    path = os.path.join(stage, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def put_in_place_and_commit(ctx, stage, writes, also_commit, message):
    """Copies the staged files over their places and commits them together;
    on any failure every file is put back as it was (and new ones removed)."""
    backup = os.path.join(stage, "backup")
    os.makedirs(backup)
    saved = {}
    for i, path in enumerate(writes):
        full = os.path.join(ctx.root, path)
        if os.path.exists(full):
            saved[path] = os.path.join(backup, str(i))
            shutil.copy2(full, saved[path])
        else:
            saved[path] = None
    head = git(ctx, "rev-parse", "HEAD", capture=True).strip()
    try:
        for n, (path, source) in enumerate(writes.items()):
            full = os.path.join(ctx.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            shutil.copyfile(source, full + ".new")
            os.replace(full + ".new", full)
            fault_point("copy-%d" % n)
        fault_point("placed")
        paths = list(writes) + also_commit
        commit(ctx, message, paths)
        fault_point("committed")
    except BaseException:
        for path, copy in saved.items():
            full = os.path.join(ctx.root, path)
            if copy:
                shutil.copy2(copy, full)
            elif os.path.exists(full):
                os.remove(full)
        if not ctx.no_commit:
            # A commit that went through is undone too; the index is put back.
            subprocess.run(["git", "-C", ctx.root, "reset", "-q", "--soft", head])
            subprocess.run(["git", "-C", ctx.root, "reset", "-q", "--"] + list(writes) + also_commit,
                           stderr=subprocess.DEVNULL)
        raise


def step_rollback(ctx):
    """Makes the parent of the newest generation the built-in network again,
    with a new commit that reverses the install."""
    state = load_state(ctx.root)
    g = newest(state)
    if not g or state["builtin"] != g["name"]:
        raise Failure("nothing to roll back: the built-in network is %s" % state["builtin"])
    subject = "Generation %d network built in" % g["gen"]
    found = git(ctx, "log", "--format=%H", "--fixed-strings", "--grep", subject, "-n", "1", capture=True).strip()
    if not found:
        raise Failure("no commit '%s' to reverse" % subject)
    git(ctx, "revert", "--no-edit", found)
    log("gen%d rolled back: the built-in network is %s again" % (g["gen"], g["parent"]))


def built_engine(ctx):
    """The engine of the matches: --engine, else ./tevo built from the tree."""
    if ctx.engine:
        return os.path.abspath(ctx.engine)
    tevo = os.path.join(ctx.root, "tevo")
    run(["make", "-C", ctx.root, "EXE=" + tevo], "building the engine", capture=True)
    return tevo


def testing_build(ctx):
    exe = os.path.join(ctx.root, "build", "tevo-hce")
    run(["make", "-C", ctx.root, "EXE=" + exe, "NET=none"], "building the testing build", capture=True)
    return exe


def step_strength(ctx):
    image = image_path(ctx)
    if not os.path.exists(image):
        raise Failure("no image %s: run the export step" % image)
    tevo = built_engine(ctx)
    hce = testing_build(ctx)
    out = os.path.join(os.path.dirname(image), "vs-hce")
    opts = ["Hash=16", "Threads=1"]
    play(ctx, engine(ctx, "a", tevo, "gen%d" % ctx.gen, opts + ["evalfile=" + image]),
         engine(ctx, "b", hce, "hce", opts), ["--nodes", str(ctx.sprt_nodes)], ctx.strength_games,
         out + ".json", out + ".pgn", seed=1000 + ctx.gen)
    commit(ctx, "Generation %d against the hand-crafted evaluation" % ctx.gen, [out + ".json", out + ".pgn.xz"])


def step_plot(ctx):
    run([os.path.join(ctx.root, "tools/generations/plot.sh")], "the pictures")
    commit(ctx, "Pictures of the generations up to gen%d" % ctx.gen, ["docs/loss.png", "docs/strength.png", "docs/strength-data.png", "docs/strength-chain.png"])


# The matches of the README's strength table: name, games, limit, opponent
# command (None: Tevo itself) and its options.
def final_matches(ctx):
    hce = os.path.join(ctx.root, "build", "tevo-hce")
    tevo = os.path.abspath(ctx.engine) if ctx.engine else os.path.join(ctx.root, "tevo")
    constructed = ["evalfile=" + os.path.join(ctx.root, "networks/constructed.net"), "Hash=16", "Threads=1"]
    nodes = ["--nodes", str(ctx.sprt_nodes)]
    return [
        ("constructed-nodes", 200, nodes, tevo, constructed),
        ("hce-nodes", 200, nodes, hce, ["Hash=16", "Threads=1"]),
        ("constructed-8s", 100, ["--tc", "8+0.08"], tevo, constructed),
        ("hce-8s", 100, ["--tc", "8+0.08"], hce, ["Hash=16", "Threads=1"]),
        ("gnuchess", 100, ["--tc", "10+0.1"], "/usr/games/gnuchess --uci", ["Hash=16", "OwnBook=false"]),
        ("glaurung", 100, ["--tc", "10+0.1"], "/usr/games/glaurung", ["Hash=16", "Threads=1", "OwnBook=false"]),
        ("toga2", 100, ["--tc", "10+0.1"], "/usr/games/toga2", ["Hash=16", "OwnBook=false"]),
        ("ethereal", 200, ["--tc", "10+0.1"], "/usr/games/ethereal-chess", ["Hash=16", "Threads=1"]),
        ("ethereal-30s", 100, ["--tc", "30+0.3"], "/usr/games/ethereal-chess", ["Hash=16", "Threads=1"]),
        ("stockfish", 100, ["--tc", "10+0.1"], "/usr/games/stockfish", ["Hash=16", "Threads=1"]),
        # Stockfish with a quarter of Tevo's clock.
        ("stockfish-odds", 100, ["--tc-a", "10+0.1", "--tc-b", "2.5+0.025"], "/usr/games/stockfish",
         ["Hash=16", "Threads=1"]),
    ]


def final_parts(folder, name):
    pattern = re.escape("final-%s-part" % name) + r"\d+\.json"
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if re.fullmatch(pattern, n))


def play_final(ctx, tevo, image, name, games, limit, opponent, options):
    """One match of the strength table, played in committed parts of
    --final-part games (final-NAME-partNN.json and .pgn.xz) on the openings
    of one long match, and summed into final-NAME.json once all its games
    are played: a session that ends mid-match loses only the part in play,
    and the step run again goes on where it stopped."""
    folder = os.path.dirname(image)
    out = os.path.join(folder, "final-" + name)
    if os.path.exists(out + ".json"):
        log("%s.json is there, skipped" % os.path.relpath(out, ctx.root))
        return
    # As for the SPRT, parts are summed only when this very image played them.
    played_by = os.path.join(folder, "final-image.sha256")
    if any(final_parts(folder, n) for n, *_ in final_matches(ctx)):
        if not os.path.exists(played_by) or read_file(played_by).strip() != sha256(image):
            raise Failure("the final parts in %s were played by another image than %s: move them away first"
                          % (os.path.relpath(folder, ctx.root), os.path.relpath(image, ctx.root)))
    else:
        write_atomic(played_by, sha256(image) + "\n")
    while True:
        parts = final_parts(folder, name)
        played = sum(json.loads(read_file(p))["games"] for p in parts)
        if played >= games:
            break
        part = os.path.join(folder, "final-%s-part%02d" % (name, len(parts) + 1))
        play(ctx, engine(ctx, "a", tevo, "gen%d" % ctx.gen, ["evalfile=" + image, "Hash=16", "Threads=1"]),
             engine(ctx, "b", opponent, name, options), limit, min(ctx.final_part, games - played),
             part + ".json", part + ".pgn", seed=2000 + ctx.gen, offset=played // 2)
        commit(ctx, "Generation %d against %s, part %02d" % (ctx.gen, name, len(parts) + 1),
               [part + ".json", part + ".pgn.xz", played_by])
    total = sum_parts(ctx, parts)
    del total["sprt"]  # a fixed number of games: no test to stop it
    write_atomic(out + ".json", json.dumps(total, indent=2) + "\n")
    log("%s: %d games, W-D-L %d-%d-%d" % (name, total["games"], total["wins"], total["draws"], total["losses"]))
    commit(ctx, "Generation %d against %s: %d games" % (ctx.gen, name, total["games"]), [out + ".json"])


def step_final(ctx):
    image = image_path(ctx)
    if not os.path.exists(image):
        raise Failure("no image %s: run the export step" % image)
    matches = final_matches(ctx)
    names = [m[0] for m in matches]
    unknown = [n for n in ctx.final_only if n not in names]
    if unknown:
        raise Failure("no final match %s (the matches: %s)" % (", ".join(unknown), " ".join(names)))
    chosen = [m for m in matches if not ctx.final_only or m[0] in ctx.final_only]
    tevo = built_engine(ctx)
    run(["make", "-C", ctx.root, "net"], "writing the constructed network", capture=True)
    testing_build(ctx)
    for _, _, _, opponent, _ in chosen:
        program = shlex.split(opponent)[0]
        if not os.path.exists(program):
            raise Failure("%s is missing: apt-get install %s" % (program, os.path.basename(program)))
    for name, games, limit, opponent, options in chosen:
        play_final(ctx, tevo, image, name, (games * ctx.final_games + 99) // 100, limit, opponent, options)
    run([sys.executable, os.path.join(HERE, "strength.py"), "--final", "gen%d" % ctx.gen, ctx.root],
        "the final table")


# ---------------------------------------------------------------- the table

def table_rows(state):
    """docs/networks.md's table of the generations, from the state."""
    lines = ["| gen | parent | parent's games | trained on | training | SPRT | bench |",
             "|---|---|---|---|---|---|---|"]
    for g in state["generations"]:
        d = g.get("parent_games")
        games = "%d games, %d positions, %s, %s nodes" % (d["games"], d["positions"], d["evaluator"], d["nodes"]) \
            if d else "-"
        t = g["training"]
        start = ("from " + t["init"]) if t.get("init") else "from scratch"
        trained = "%s (%d positions)" % (", ".join(x.replace("data/", "") for x in t.get("data", [])),
                                         t.get("positions", 0))
        validation = "%.5f" % t["val_loss"] if t.get("val_loss") is not None else "-"
        training = "lambda %s, %d epochs (best %d), %s%s, loss %.5f, validation %s, %.0f min" % (
            t["lambda"], t["epochs"], t["best_epoch"], start, (", " + t["args"]) if t.get("args") else "",
            t["train_loss"], validation, t["minutes"])
        s = g["sprt"]
        half = (s["high"] - s["low"]) / 2 if s.get("high") is not None else float("nan")
        sprt = "%d nodes, [%g, %g]: %d games, %d-%d-%d, Elo %+.1f ± %.1f, LLR %.2f, %s" % (
            s["nodes"], s["elo0"], s["elo1"], s["games"], s["wins"], s["draws"], s["losses"], s["elo"], half,
            s["llr"], s["result"])
        lines.append("| %d | %s | %s | %s | %s | %s | %d |" % (g["gen"], g["parent"], games, trained, training, sprt,
                                                              g["bench"]))
    return "\n".join(lines) + "\n"


def docs_with_table(root, state):
    path = os.path.join(root, "docs/networks.md")
    text = read_file(path) if os.path.exists(path) else "# Networks\n\n"
    table = TABLE_BEGIN + "\n" + table_rows(state) + TABLE_END
    if TABLE_BEGIN in text:
        begin = text.index(TABLE_BEGIN)
        end = text.index(TABLE_END, begin) + len(TABLE_END)
        return text[:begin] + table + text[end:]
    return text.rstrip("\n") + "\n\n## Generations\n\n" + table + "\n"


def step_table(ctx):
    path = os.path.join(ctx.root, "docs/networks.md")
    write_atomic(path, docs_with_table(ctx.root, load_state(ctx.root)))
    log("docs/networks.md: the table of %d generations" % len(load_state(ctx.root)["generations"]))


# ---------------------------------------------------------------- main

def arguments(argv):
    p = argparse.ArgumentParser(
        description="One generation of Tevo's network (see the file's header).",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("steps", nargs="*", metavar="STEP", help="steps: " + " ".join(STEPS))
    p.add_argument("--root", default=os.path.normpath(os.path.join(HERE, "..", "..")), help="the repository")
    p.add_argument("--gen", type=int, help="generation number (default: the newest installed one plus 1)")
    p.add_argument("--runner", default="tevo",
                   help="match runner: tevo (tools/match/match.py), fastchess (tools/match/fastchess.py) "
                        "or a command taking match.py's options")
    p.add_argument("--openings", help="openings of the matches (default tools/match/openings.epd)")
    p.add_argument("--concurrency", type=int,
                   help="games or threads at once (default: every core; matches on the clock one fewer)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="data and match: play through the Dask scheduler at ADDRESS (tools/cluster) instead of here")
    p.add_argument("--data", default="data", help="the data root: a folder per network that played")
    p.add_argument("--chunks", type=int, default=10, help="data: chunks of games to add to the folder")
    p.add_argument("--chunk-games", type=int, default=1000, help="data: games a chunk")
    p.add_argument("--nodes", type=int, default=5000, help="data: nodes a self-play move")
    # The recipe of the newest generation (docs/networks.md): 20 epochs from
    # a random start on the search scores alone, without the first 8
    # recorded plies of each game.
    p.add_argument("--epochs", type=int, default=20)
    p.add_argument("--lambda", dest="lam", type=float, default=1.0, help="share of the search score in the target")
    p.add_argument("--init", help="checkpoint the training starts from (default: a random start)")
    # The recipe shuffles all positions in memory every epoch: 6144 MiB holds
    # 201 million of them (about 300 million in the data, with the filters),
    # where the trainer's own default holds 67 million.
    p.add_argument("--train-args", default="--skip-first 8 --cache-mb 6144", help="further tevo-train options")
    p.add_argument("--sprt-nodes", type=int, default=20000, help="node limit of the SPRT and strength games")
    p.add_argument("--sprt-games", type=int, default=6000, help="most games of the SPRT")
    p.add_argument("--sprt-part", type=int, default=100, help="games of each committed part of the SPRT")
    p.add_argument("--task-pairs", type=int, default=4, help="match --scheduler: game pairs of each task")
    p.add_argument("--task-time", type=float, default=900.0,
                   help="match --scheduler: seconds a task may run before its worker is given up")
    p.add_argument("--elo0", type=float, default=0.0)
    p.add_argument("--elo1", type=float, default=10.0)
    p.add_argument("--alpha", type=float, default=0.05)
    p.add_argument("--beta", type=float, default=0.05)
    p.add_argument("--adjudication", default=ADJUDICATION, help="the runner's adjudication options")
    p.add_argument("--strength-games", type=int, default=200)
    p.add_argument("--final-games", type=int, default=100, help="final: percent of the usual game counts")
    p.add_argument("--final-part", type=int, default=20, help="final: games of each committed part of a match")
    p.add_argument("--final-only", default="", help="final: only these matches (names, comma separated)")
    p.add_argument("--no-commit", action="store_true", help="write the files but commit nothing")
    p.add_argument("--tevo-train", help="tevo-train (default build/tools/tevo-train)")
    p.add_argument("--engine", help="the engine of the matches, with the built-in network "
                                    "(default: ./tevo, built from the tree)")
    p.add_argument("--cmake", default="cmake")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ctx = p.parse_args(argv)
    ctx.root = os.path.abspath(ctx.root)
    ctx.openings = os.path.abspath(ctx.openings or os.path.join(ctx.root, "tools/match/openings.epd"))
    ctx.final_only = [n for n in ctx.final_only.split(",") if n]
    ctx.tevo_train = ctx.tevo_train or os.path.join(ctx.root, "build/tools/tevo-train")
    for s in ctx.steps:
        if s not in STEPS:
            p.error("unknown step %s (steps: %s)" % (s, " ".join(STEPS)))
    ctx.steps = ctx.steps or list(DEFAULT_LOOP)
    if ctx.gen is None:
        g = newest(load_state(ctx.root))
        ctx.gen = (g["gen"] if g else 0) + 1
        if ctx.steps in (["rollback"], ["table"]) and g:
            ctx.gen = g["gen"]
    return ctx


def main(argv):
    ctx = arguments(argv)
    # Paths in the state and the summaries are relative to the repository.
    os.chdir(ctx.root)
    try:
        for s in ctx.steps:
            log("gen%d: %s" % (ctx.gen, s))
            globals()["step_" + s](ctx)
    except Failure as e:
        log(str(e))
        return 1
    except KeyboardInterrupt:
        log("stopped")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
