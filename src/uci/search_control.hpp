// Starting, stopping and joining the search thread, and reading "go".
#pragma once

#include <string>
#include <vector>

#include "dist/engine.hpp"
#include "search/limits.hpp"

namespace tevo {

// The limits of a "go" line (tokens[0] is "go"): values of the side to move,
// unreadable or negative numbers as 0, searchmoves matched against the legal
// moves of the position.
SearchLimits parse_go(const std::vector<std::string>& tokens, const Position& position);

// Moves the table and (with keepmemory) the carried history out of the
// engine into a job and starts the search thread. The engine must be idle.
// Under "infinite" the search's bestmove waits for the next join.
void start_search(Engine& engine, const SearchLimits& limits);

// Waits for the search thread, if there is one, and takes the table and the
// history it hands back; first stops a search without limits and releases
// the held bestmove of a "go infinite".
void join_search(Engine& engine);

// "go": join, then the perft form or a new search.
void go_command(Engine& engine, const std::vector<std::string>& tokens);

// "stop" (and the first half of "quit"): raise the stop flag, then join.
void stop_search(Engine& engine);

}  // namespace tevo
