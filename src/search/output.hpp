// The search's "info" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "search/searcher.hpp"

namespace tevo {

// "cp {}" for ordinary scores, "mate {}" with the number of moves (negative
// when the side to move is mated) for scores of 30000 or more in magnitude.
std::string score_text(int32_t score);

// The info line of one principal variation, without the line break.
std::string info_line(uint64_t depth, uint64_t seldepth, std::optional<uint64_t> multipv_index, int32_t score,
                      uint64_t nodes, uint64_t time_ms, int32_t hashfull, const std::vector<Move>& pv);

// Writes the info line of one principal variation after a completed iteration.
void print_info(const Searcher& s, int32_t depth, std::optional<uint64_t> multipv_index, int32_t score,
                const std::vector<Move>& pv);

}  // namespace tevo
