#include "train/commands.hpp"

#include <cmath>
#include <optional>
#include <cstdlib>
#include <random>
#include <thread>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "records/position_filter.hpp"
#include "train/checkpoint.hpp"
#include "train/data_stream.hpp"
#include "train/model.hpp"
#include "train/quantise.hpp"
#include "train/trainer.hpp"
#include "types/text.hpp"

namespace tevo {

std::string train_usage() {
  return "usage: tevo-train COMMAND ...\n"
         "  train --data FILE... --out DIR [options]    train a network; DIR gets latest.ckpt, best.ckpt, loss.csv\n"
         "  export CHECKPOINT --out IMAGE [--data FILE...] [--positions N] [--netscale N]\n"
         "                                             write the engine's image (KELPANN4) and report float\n"
         "                                             against quantised scores over N positions (1000) of\n"
         "                                             the data, else of random games\n"
         "  eval CHECKPOINT|IMAGE FEN... [--netscale N] float and quantised score of each position, side to\n"
         "                                             move's view (\"startpos\" too); an image gives the\n"
         "                                             quantised one\n"
         "  fit-k --data FILE...                       the K that best fits the search scores to the results\n"
         "  info IMAGE                                 the image's header: format, hidden, output_buckets,\n"
         "                                             king_buckets, output_scale (one \"name value\" a line)\n"
         "train options (defaults in brackets):\n"
         "  --epochs N             passes over the data (10)\n"
         "  --threads N            threads (every core)\n"
         "  --seed N               random start, validation split and shuffling (1)\n"
         "  --king-buckets N       1, 2 or 4 (1; a checkpoint's own when one is given)\n"
         "  --output-buckets N     a divisor of 32 (8; likewise)\n"
         "  --init CHECKPOINT      start a new run from these weights (fine-tuning)\n"
         "  --resume               continue the run in DIR from DIR/latest.ckpt\n"
         "  --batch N              positions per step (16384)\n"
         "  --cache-mb N           keep the training positions in memory up to N MiB, 32 bytes each,\n"
         "                         shuffled whole every epoch (2048); beyond, stream them from disk\n"
         "  --shuffle N            streaming: positions in the shuffle buffer (4000000)\n"
         "  --lr X                 peak learning rate (0.001)\n"
         "  --warmup N             steps of linear warm-up (100)\n"
         "  --schedule cosine|step decay after warm-up (cosine)\n"
         "  --final-lr X           cosine: rate at the end of the last epoch (0.00001)\n"
         "  --step-epochs N        step: epochs between drops (10)\n"
         "  --step-gamma X         step: factor of each drop (0.3)\n"
         "  --weight-decay X       AdamW decay of the weights (0.01)\n"
         "  --k X                  sigmoid scale in cp (400)\n"
         "  --lambda X             share of the search score in the target, the rest the game result (1.0)\n"
         "  --netscale N           the engine's netscale (48): predicted cp = 400 y N / 100\n"
         "  --val-fraction X       share of games held out for validation (0.05)\n"
         "  --val-limit N          validation positions kept, an even sample of all (1000000)\n"
         "  --checkpoint-minutes X DIR/latest.ckpt this often, and after every epoch (5)\n"
         "  --report SECONDS       progress line interval (5)\n" +
         filter_usage();
}

namespace {

// Thrown from any depth of the argument parsing and caught only in run_train_command, so the
// parsing helpers need no error returns.
struct Misuse {
  std::string message;
};

// Arguments taken one by one.
struct Arguments {
  // A copy of the arguments, so changes to the caller's vector after construction are not seen
  // here.
  std::vector<std::string> list;
  size_t at = 0;

  bool done() const { return at >= list.size(); }
  // Does not check the end itself: callers test done() first.
  const std::string& next() { return list[at++]; }
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  bool option_follows() const { return !done() && list[at].rfind("--", 0) == 0; }
  // Takes the next argument as it stands, without looking at whether it begins with "--"; only
  // files() stops at options.
  std::string value(const std::string& option) {
    if (done()) throw Misuse{option + " needs a value"};
    return next();
  }
  // Both limits are inclusive. The range is checked on the 64-bit value, so the narrowing casts at
  // the call sites lose nothing: --threads 257 is refused before it is cast.
  uint64_t whole(const std::string& option, uint64_t low, uint64_t high) {
    const std::string text = value(option);
    const std::optional<uint64_t> n = parse_u64(text);
    if (!n || *n < low || *n > high)
      throw Misuse{option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high)};
    return *n;
  }
  double real(const std::string& option, double low, double high) {
    const std::string text = value(option);
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be the terminator: "0.1x"
    // is refused. It also accepts "inf" and "nan", and a NaN would pass both range comparisons,
    // hence the isfinite test.
    if (text.empty() || *end != '\0' || !std::isfinite(x) || x < low || x > high) {
      char range[96];
      std::snprintf(range, sizeof range, " takes a number from %g to %g", low, high);
      throw Misuse{option + range};
    }
    return x;
  }
  // Everything up to the next option.
  std::vector<std::string> files(const std::string& option) {
    std::vector<std::string> out;
    while (!done() && !option_follows()) out.push_back(next());
    // Reached with nothing collected when the option comes last or another option follows at once,
    // as in "--data --out dir".
    if (out.empty()) throw Misuse{option + " needs at least one file"};
    return out;
  }
};

// hardware_concurrency may return 0 when the count is unknown; the run then gets one thread.
unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Call this before Arguments copies the list: parse_filter_options works on args in place, and the
// option loops that follow throw on any name they do not know.
void take_filters(std::vector<std::string>& args, PositionFilter& filter) {
  std::string error;
  if (!parse_filter_options(args, filter, error)) throw Misuse{error};
}

// Fills the settings from the options, checks the combinations that no single option can judge,
// and returns the status of run_training. Sizes given in MiB are shifted to bytes here: --cache-mb
// 2048 becomes 2147483648.
int train(std::vector<std::string> args, std::FILE* out, std::FILE* err, const std::atomic<bool>* interrupted) {
  TrainSettings s;
  s.threads = default_threads();
  take_filters(args, s.data.filter);
  Arguments a{args};
  while (!a.done()) {
    const std::string o = a.next();
    if (o == "--data") {
      const std::vector<std::string> f = a.files(o);
      // Repeated --data options add up here, whereas in export and fit-k a later one replaces the
      // earlier.
      s.data.files.insert(s.data.files.end(), f.begin(), f.end());
    } else if (o == "--out") s.out_dir = a.value(o);
    else if (o == "--epochs") s.epochs = static_cast<uint32_t>(a.whole(o, 1, 100000));
    else if (o == "--threads") s.threads = static_cast<unsigned>(a.whole(o, 1, 256));
    else if (o == "--seed") s.seed = a.whole(o, 0, UINT64_MAX);
    else if (o == "--king-buckets") {
      // The range lets 3 through; check_shape after the loop has the final say on which counts are
      // allowed.
      s.shape.king_buckets = static_cast<uint32_t>(a.whole(o, 1, 4));
      // Records that the shape was asked for, which the value alone cannot show when it equals the
      // default.
      s.king_buckets_given = true;
    } else if (o == "--output-buckets") {
      s.shape.output_buckets = static_cast<uint32_t>(a.whole(o, 1, 32));
      s.output_buckets_given = true;
    } else if (o == "--init") s.init_path = a.value(o);
    else if (o == "--resume") s.resume = true;
    else if (o == "--batch") s.batch_size = a.whole(o, 1, 1 << 24);
    else if (o == "--shuffle") s.shuffle_positions = a.whole(o, 1, 1ull << 32);
    else if (o == "--cache-mb") s.data.cache_bytes = a.whole(o, 0, 1ull << 24) << 20;
    else if (o == "--lr") s.schedule.lr = a.real(o, 0, 10);
    else if (o == "--warmup") s.schedule.warmup_steps = a.whole(o, 0, UINT64_MAX);
    else if (o == "--schedule") {
      const std::string kind = a.value(o);
      if (kind == "cosine") s.schedule.kind = Schedule::COSINE;
      else if (kind == "step") s.schedule.kind = Schedule::STEP;
      else throw Misuse{"--schedule is cosine or step"};
    } else if (o == "--final-lr") s.schedule.final_lr = a.real(o, 0, 10);
    else if (o == "--step-epochs") s.schedule.step_epochs = static_cast<uint32_t>(a.whole(o, 1, 100000));
    else if (o == "--step-gamma") s.schedule.step_gamma = a.real(o, 0, 1);
    else if (o == "--weight-decay") s.adam.weight_decay = a.real(o, 0, 1);
    else if (o == "--k") s.loss.k = a.real(o, 1, 100000);
    else if (o == "--lambda") s.loss.lambda = a.real(o, 0, 1);
    else if (o == "--netscale") s.loss.netscale = static_cast<int32_t>(a.whole(o, 1, 10000));
    else if (o == "--val-fraction") s.data.validation_fraction = a.real(o, 0, 1);
    else if (o == "--val-limit") s.data.validation_limit = a.whole(o, 0, UINT64_MAX);
    else if (o == "--checkpoint-minutes") s.checkpoint_minutes = a.real(o, 0, 1e6);
    else if (o == "--report") s.report_seconds = a.real(o, 0, 1e6);
    else throw Misuse{"unknown train option " + o};
  }
  if (s.data.files.empty()) throw Misuse{"train needs --data FILE..."};
  if (s.out_dir.empty()) throw Misuse{"train needs --out DIR"};
  if (s.resume && !s.init_path.empty()) throw Misuse{"--init starts a new run, --resume continues one: not both"};
  // Done after the loop because the shape comes from two options that may arrive in either order.
  if (std::string e = check_shape(s.shape); !e.empty()) throw Misuse{e};
  return run_training(s, out, err, interrupted).status;
}

// Reports a failure of the work itself; its 1 differs from the 2 that misuse of the command line
// gives.
int fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "tevo-train: %s\n", message.c_str());
  return 1;
}

// Positions of the data files' games (kept by the default filters), up to count.
std::string data_positions(const std::vector<std::string>& files, size_t count, std::vector<Position>& positions) {
  DataSettings data;
  data.files = files;
  // No game is held out for validation, so every game of the files can supply positions.
  data.validation_fraction = 0;
  return read_samples(data, false, [&](const std::vector<TrainingSample>& samples) {
    for (const TrainingSample& s : samples) {
      // A batch may hold more samples than are still wanted, so the limit is tested for each
      // sample as well as after the batch.
      if (positions.size() >= count) return false;
      // Only the pieces and the side to move are restored, which is all that export_error passes
      // to the two evaluations.
      Position pos = empty_position();
      const std::array<uint8_t, 64> board = sample_board(s);
      for (Square sq = 0; sq < 64; ++sq)
        if (board[sq] != EMPTY) put_piece(pos, board[sq], sq);
      pos.side_to_move = s.side_to_move;
      positions.push_back(pos);
    }
    // Returning false once enough positions are gathered tells read_samples to stop, so a large
    // data set need not be read to its end.
    return positions.size() < count;
  });
}

// Loads a checkpoint, gathers positions, writes the quantised image and then reports how far its
// scores stray from the float ones. The comparison never blocks the export: the image is already
// saved when the differences are measured.
int export_command(std::vector<std::string> args, std::FILE* out, std::FILE* err) {
  Arguments a{args};
  std::string checkpoint_path, image_path;
  std::vector<std::string> files;
  size_t count = 1000;
  int32_t netscale = 48;
  while (!a.done()) {
    const std::string o = a.next();
    if (o == "--out") image_path = a.value(o);
    else if (o == "--data") files = a.files(o);
    else if (o == "--positions") count = a.whole(o, 1, 100000000);
    else if (o == "--netscale") netscale = static_cast<int32_t>(a.whole(o, 1, 10000));
    else if (o.rfind("--", 0) == 0 || !checkpoint_path.empty()) throw Misuse{"unknown export argument " + o};
    else checkpoint_path = o;
  }
  if (checkpoint_path.empty() || image_path.empty()) throw Misuse{"export needs CHECKPOINT --out IMAGE"};
  Checkpoint c;
  if (std::string e = load_checkpoint(checkpoint_path, c); !e.empty()) return fail(err, e);
  std::vector<Position> positions;
  if (!files.empty()) {
    // Positions are gathered before the image is written, so an unreadable data file leaves no new
    // image behind.
    if (std::string e = data_positions(files, count, positions); !e.empty()) return fail(err, e);
  } else {
    // The fixed seed gives the same positions on each run, so the reported errors of two exports
    // can be compared.
    positions = random_positions(1, count);
  }
  const Network net = quantise_network(c.net);
  // A checkpoint from elsewhere may hold values the clipping never saw.
  if (std::string e = check_accumulator_bound(net); !e.empty()) return fail(err, checkpoint_path + ": " + e);
  if (std::string e = save_network_file(net, image_path); !e.empty()) return fail(err, e);
  const ExportError e = export_error(c.net, positions, netscale);
  std::fprintf(out, "%s: %u king bucket%s, %u output buckets, output scale %u\n", image_path.c_str(),
               net.king_buckets, net.king_buckets == 1 ? "" : "s", net.output_buckets, net.output_scale);
  std::fprintf(out, "float against quantised over %zu positions (%s): mean %.2f cp, largest %.2f cp\n",
               e.positions, files.empty() ? "random games" : "the data", e.mean, e.largest);
  return 0;
}

// The first argument that is not --netscale names the network and the others are positions, so a
// FEN with spaces must arrive as one quoted argument.
int eval_command(std::vector<std::string> args, std::FILE* out, std::FILE* err) {
  Arguments a{args};
  std::string checkpoint_path;
  std::vector<std::string> fens;
  int32_t netscale = 48;
  while (!a.done()) {
    const std::string o = a.next();
    if (o == "--netscale") netscale = static_cast<int32_t>(a.whole(o, 1, 10000));
    else if (checkpoint_path.empty()) checkpoint_path = o;
    else fens.push_back(o);
  }
  if (checkpoint_path.empty() || fens.empty()) throw Misuse{"eval needs CHECKPOINT|IMAGE FEN..."};
  // A checkpoint gives both scores; an engine image (one trained elsewhere,
  // say) only the integer one.
  Checkpoint c;
  // Filled by either branch below: quantised from a checkpoint's floats or copied from an image.
  // All paths that leave it empty return first.
  std::optional<Network> net;
  if (std::string e = load_checkpoint(checkpoint_path, c); e.empty()) {
    net = quantise_network(c.net);
  } else if (e.ends_with(": not a tevo-train checkpoint")) {
    // Reached only when load_checkpoint's message ends with exactly that text, so rewording it
    // there would stop eval from accepting images.
    NetworkResult image = load_network_file(checkpoint_path);
    if (!image.network) return fail(err, checkpoint_path + ": neither a checkpoint nor an image (" + image.error + ")");
    net = *image.network;
  } else {
    // A checkpoint that is damaged, cut short or of another version is reported as such and not
    // tried as an image.
    return fail(err, e);
  }
  if (std::string e = check_accumulator_bound(*net); !e.empty()) return fail(err, checkpoint_path + ": " + e);
  // An image leaves c as it was constructed, because load_checkpoint assigns it only on success;
  // empty weights therefore mean there is no float score to print.
  const bool with_float = !c.net.feature_weights.empty();
  for (const std::string& text : fens) {
    const FenResult parsed = parse_fen(text == "startpos" ? START_FEN : text);
    // Positions are scored in order, so the lines for those before a bad FEN have already been
    // printed.
    if (!parsed.position) return fail(err, text + ": " + parsed.error);
    const Position& pos = *parsed.position;
    const QuantisedScore q = quantised_score(*net, pos.board, pos.side_to_move, netscale);
    if (with_float)
      std::fprintf(out, "float %8.1f cp  quantised %6d cp  %s\n",
                   float_score(c.net, pos.board, pos.side_to_move, netscale), q.score, to_fen(pos).c_str());
    else
      std::fprintf(out, "quantised %6d cp  %s\n", q.score, to_fen(pos).c_str());
  }
  return 0;
}

// Tallies every sample that passes the filters in a table of scores and results, then searches for
// K on the table alone. The files are read once, however many values of K are tried.
int fit_k_command(std::vector<std::string> args, std::FILE* out, std::FILE* err) {
  DataSettings data;
  take_filters(args, data.filter);
  Arguments a{args};
  while (!a.done()) {
    const std::string o = a.next();
    if (o == "--data") data.files = a.files(o);
    else throw Misuse{"unknown fit-k argument " + o};
  }
  if (data.files.empty()) throw Misuse{"fit-k needs --data FILE..."};
  // Fitting has no use for a validation split, so all games count.
  data.validation_fraction = 0;
  ScoreTable table;
  const std::string e = read_samples(data, false, [&](const std::vector<TrainingSample>& samples) {
    for (const TrainingSample& s : samples) table.add(s.score, s.result);
    return true;
  });
  if (!e.empty()) return fail(err, e);
  // With an empty table score_fit gives 0 for every K, and the search would print a number that
  // means nothing.
  if (table.positions == 0) return fail(err, "no positions in the data (after the filters)");
  const double k = best_k(table);
  std::fprintf(out, "K = %.0f: mean squared error %.6f over %llu positions (at K = 400: %.6f)\n", k,
               score_fit(table, k), static_cast<unsigned long long>(table.positions), score_fit(table, 400));
  return 0;
}

// The header of an engine image, one "name value" line each, for scripts
// that check an image's shape against the built-in one.
int info_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.size() != 1) throw Misuse{"info needs IMAGE"};
  const NetworkResult image = load_network_file(args[0]);
  // The loader's message may already begin with the path; the prefix is added only when it does
  // not, so the name is not printed twice.
  if (!image.network)
    return fail(err, image.error.starts_with(args[0]) ? image.error : args[0] + ": " + image.error);
  // The format name is printed from the file's own first eight bytes, so the file is opened a
  // second time after the loader has accepted it.
  std::FILE* file = std::fopen(args[0].c_str(), "rb");
  // Nine zeroed bytes: eight for the name and one that stays zero to end the string for printf.
  char magic[9] = {};
  const bool read = file && std::fread(magic, 1, 8, file) == 8;
  if (file) std::fclose(file);
  if (!read) return fail(err, args[0] + ": cannot read the header again");
  const Network& net = *image.network;
  std::fprintf(out, "format %s\nhidden %zu\noutput_buckets %u\nking_buckets %u\noutput_scale %u\n", magic,
               net.feature_biases.size(), net.output_buckets, net.king_buckets, net.output_scale);
  return 0;
}

}  // namespace

// Plays random legal moves from the start position and keeps the position after each one, starting
// a new game when no move is left or 160 plies are played. If no game ends early, 400 positions
// come from games of 160, 160 and 80 plies. The untouched start position is never added, but a
// final mate or stalemate is. mt19937_64 has a fixed sequence, so the same seed and count give the
// same list.
std::vector<Position> random_positions(uint64_t seed, size_t count) {
  std::mt19937_64 rng(seed);
  std::vector<Position> out;
  Position pos = start_position();
  int ply = 0;
  while (out.size() < count) {
    const MoveList moves = legal_moves(pos);
    // Also guards the remainder below, which would divide by zero with no legal moves.
    if (moves.count == 0 || ply >= 160) {
      pos = start_position();
      ply = 0;
      continue;
    }
    pos = make_move(pos, moves[rng() % moves.count]);
    ++ply;
    out.push_back(pos);
  }
  return out;
}

// Quantises the network itself, so it needs only the float weights, and takes the absolute
// difference of the two scores in centipawns. Differences of 1 and 3 give a mean of 2 and a
// largest of 3; an empty list gives 0 for both.
ExportError export_error(const FloatNetwork& f, const std::vector<Position>& positions, int32_t netscale) {
  const Network net = quantise_network(f);
  ExportError e;
  double total = 0;
  for (const Position& pos : positions) {
    const double d = std::abs(float_score(f, pos.board, pos.side_to_move, netscale) -
                              quantised_score(net, pos.board, pos.side_to_move, netscale).score);
    total += d;
    e.largest = std::max(e.largest, d);
  }
  e.positions = positions.size();
  e.mean = positions.empty() ? 0 : total / positions.size();
  return e;
}

// Mean squared error between the sigmoid of score / k and the game result, where the three
// counters stand for results of 0, 0.5 and 1. With one game of each result at score 0, the
// prediction is 0.5 and the sum is 0.25 + 0 + 0.25, so the fit is about 0.167. The cost depends on
// the table's size, not on the number of positions.
double score_fit(const ScoreTable& table, double k) {
  double total = 0;
  for (size_t i = 0; i < table.counts.size(); ++i) {
    const std::array<uint64_t, 3>& c = table.counts[i];
    if (c[0] + c[1] + c[2] == 0) continue;
    // Index 0 holds the score -LIMIT, so taking LIMIT off the index gives the score back.
    const double p = sigmoid((static_cast<double>(i) - ScoreTable::LIMIT) / k);
    total += c[0] * p * p + c[1] * (p - 0.5) * (p - 0.5) + c[2] * (p - 1) * (p - 1);
  }
  return table.positions ? total / table.positions : 0;
}

double best_k(const ScoreTable& table) {
  // A coarse scan, then golden-section search around its best point.
  double best = 10, best_fit = score_fit(table, best);
  // Steps of 10 up to 5000, with 10 itself already scored above. The comparison is strict, so the
  // smallest K wins a tie.
  for (double k = 20; k <= 5000; k += 10) {
    const double fit = score_fit(table, k);
    if (fit < best_fit) best = k, best_fit = fit;
  }
  // The true minimum is taken to lie within one step of the best scanned point. For a best of 10
  // the lower end would be 0, and the clamp to 1 keeps score_fit from dividing by zero.
  double lo = std::max(1.0, best - 10), hi = best + 10;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  // Each round keeps about 0.618 of the interval, so 40 rounds shrink a width of 20 to about 1e-7,
  // far finer than the whole number that fit-k prints.
  for (int i = 0; i < 40; ++i) {
    // From 390 to 410 the probes are about 397.6 and 402.4. When the lower probe fits better, the
    // minimum cannot lie above the upper one, provided the curve has a single valley, so the top
    // part is dropped; otherwise the bottom part goes.
    const double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    if (score_fit(table, a) < score_fit(table, b)) hi = b;
    else lo = a;
  }
  return (lo + hi) / 2;
}

int run_train_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      const std::atomic<bool>* interrupted) {
  // Asking for help prints the usage to out and succeeds; giving no command prints the same text
  // to err and returns 2, like other misuse.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(train_usage().c_str(), args.empty() ? err : out);
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  // The command's name is dropped, so each command sees only its own arguments.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (command == "train") return train(rest, out, err, interrupted);
    if (command == "export") return export_command(rest, out, err);
    if (command == "eval") return eval_command(rest, out, err);
    if (command == "fit-k") return fit_k_command(rest, out, err);
    if (command == "info") return info_command(rest, out, err);
    // Thrown inside the try block, so an unknown command gets the same message form and status as
    // a bad option.
    throw Misuse{"unknown command " + command};
  } catch (const Misuse& m) {
    std::fprintf(err, "tevo-train: %s (tevo-train --help lists the commands and options)\n", m.message.c_str());
    return 2;
  }
}

}  // namespace tevo
