#!/usr/bin/env python3
"""A fake UCI engine for the match runner's tests.

  fake_engine.py [first|random] [crash-after N | hang-after N | illegal-after N
                 | slow | no-uciok] [score CP] [seed S]

first      plays the first legal move (default); random: a random legal move
crash-after N   exits after answering N `go` commands (of this process)
hang-after N    answers N `go` commands, then goes silent on the next one
illegal-after N answers N `go` commands, then plays an illegal move
slow       takes its whole clock plus 300 ms for every move
no-uciok   never answers `uci`
score CP   reports `info depth 1 score cp CP nodes 1234` before each move
"""
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "match"))
import chess_rules  # noqa: E402


def parse_args(argv):
    mode = {"pick": "first", "fault": None, "n": 0, "score": None, "seed": None}
    i = 0
    while i < len(argv):
        word = argv[i]
        if word in ("first", "random"):
            mode["pick"] = word
        elif word in ("crash-after", "hang-after", "illegal-after"):
            mode["fault"], mode["n"] = word, int(argv[i + 1])
            i += 1
        elif word in ("slow", "no-uciok"):
            mode["fault"] = word
        elif word in ("score", "seed"):
            mode[word] = int(argv[i + 1])
            i += 1
        else:
            sys.exit("fake_engine.py: unknown argument %r" % word)
        i += 1
    return mode


def position(words):
    """The board after a `position` command's words."""
    if words[1] == "startpos":
        board, rest = chess_rules.Board.start(), words[2:]
    else:
        end = words.index("moves") if "moves" in words else len(words)
        board, rest = chess_rules.Board.from_fen(" ".join(words[2:end])), words[end:]
    for move in rest[1:]:
        board.push(move)
    return board


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    mode = parse_args(sys.argv[1:])
    rng = random.Random(mode["seed"])
    board = chess_rules.Board.start()
    searches = 0
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        cmd = words[0]
        if cmd == "uci":
            if mode["fault"] == "no-uciok":
                continue
            say("id name fake")
            say("option name Hash type spin default 1 min 1 max 16")
            say("uciok")
        elif cmd == "isready":
            say("readyok")
        elif cmd == "position":
            board = position(words)
        elif cmd == "go":
            if mode["fault"] == "crash-after" and searches >= mode["n"]:
                os._exit(3)
            if mode["fault"] == "hang-after" and searches >= mode["n"]:
                while True:
                    time.sleep(60)
            searches += 1
            if mode["fault"] == "slow":
                key = "wtime" if board.turn == "w" else "btime"
                if key in words:
                    time.sleep(int(words[words.index(key) + 1]) / 1000.0 + 0.3)
            if mode["score"] is not None:
                say("info depth 1 score cp %d nodes 1234" % mode["score"])
            if mode["fault"] == "illegal-after" and searches > mode["n"]:
                say("bestmove a1a1")
                continue
            moves = board.legal_moves()
            move = moves[0] if mode["pick"] == "first" else rng.choice(moves)
            say("bestmove " + move)
        elif cmd == "quit":
            return


if __name__ == "__main__":
    main()
