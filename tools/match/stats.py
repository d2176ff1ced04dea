"""Match statistics: Elo from a score, its 95 % intervals and the SPRT.

Elo is the logistic Elo throughout: a score s (0..1) is worth
400 * log10(s / (1 - s)) Elo, and an Elo difference e gives the expected
score 1 / (1 + 10 ** (-e / 400)).

Two ways to count results:
  trinomial    single games, A's points 0, 1/2, 1 (losses, draws, wins);
  pentanomial  pairs of games on one opening with colours swapped, counted
               by A's points in the pair times 2, k = 0..4:
               [LL, LD+DL, LW+WL+DD, WD+DW, WW].
Pairs are the better unit: the two games of an opening are correlated, and
counting pairs gives an honest (usually smaller) variance.

The interval is the normal one on the mean score, mapped to Elo. Where the
score is within 5 % of either end (below 0.05 or above 0.95), or the normal
interval is undefined (no variance, or an end reaching 0 or 1), the Wilson
interval of the score over all games is used instead and marked "wilson".
Elo values are clamped to +-1000 so that 0 % and 100 % stay finite numbers.

The SPRT is the generalised SPRT (GSPRT) as in the usual engine-testing
runners: for each hypothesis the maximum-likelihood distribution of the
observed categories whose mean score equals the hypothesis' expected score
(logistic Elo) is found, and the LLR is the log-likelihood ratio of the two.
"""
import math

Z95 = 1.959963984540054  # two-sided 95 % quantile of the normal law
ELO_CAP = 1000.0
EDGE = 0.05  # Wilson within this distance of 0 % or 100 %
TRI_VALUES = (0.0, 0.5, 1.0)  # losses, draws, wins
PENTA_VALUES = (0.0, 0.25, 0.5, 0.75, 1.0)  # pair points / 2


def elo_from_score(score):
    """Logistic Elo of a score in 0..1, clamped to +-ELO_CAP."""
    if score <= 0.0:
        return -ELO_CAP
    if score >= 1.0:
        return ELO_CAP
    return max(-ELO_CAP, min(ELO_CAP, 400.0 * math.log10(score / (1.0 - score))))


def score_from_elo(elo):
    """Expected score of a side that is `elo` stronger (logistic)."""
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def mean_and_variance(counts, values):
    """Mean score and variance of one observation (one game or one pair)."""
    n = sum(counts)
    mean = sum(c * v for c, v in zip(counts, values)) / n
    var = sum(c * (v - mean) ** 2 for c, v in zip(counts, values)) / n
    return mean, var


def normal_interval(counts, values):
    """(elo, low, high) from the normal law on the mean score, or None when
    that is undefined (no observations, no variance, an end at 0 or 1)."""
    n = sum(counts)
    if n == 0:
        return None
    mean, var = mean_and_variance(counts, values)
    half = Z95 * math.sqrt(var / n)
    low, high = mean - half, mean + half
    if var <= 0.0 or low <= 0.0 or high >= 1.0:
        return None
    return elo_from_score(mean), elo_from_score(low), elo_from_score(high)


def wilson(points, games):
    """Wilson 95 % interval (low, high) of a score of `points` in `games`."""
    p = points / games
    z2 = Z95 * Z95
    denom = 1.0 + z2 / games
    centre = (p + z2 / (2.0 * games)) / denom
    half = Z95 * math.sqrt(p * (1.0 - p) / games + z2 / (4.0 * games * games)) / denom
    low = 0.0 if points <= 0 else max(0.0, centre - half)
    high = 1.0 if points >= games else min(1.0, centre + half)
    return low, high


def interval(counts, values, games_per_count):
    """{"elo", "low", "high", "method"} for counts over `values`; the method
    is the name of the count ("trinomial"/"pentanomial") or "wilson" near 0 %
    or 100 % or where the normal interval is undefined. None with no data."""
    n = sum(counts)
    if n == 0:
        return None
    mean, _ = mean_and_variance(counts, values)
    est = None
    if EDGE <= mean <= 1.0 - EDGE:
        est = normal_interval(counts, values)
    if est is not None:
        method = "pentanomial" if len(values) == 5 else "trinomial"
        return {"elo": est[0], "low": est[1], "high": est[2], "method": method}
    games = n * games_per_count
    low, high = wilson(mean * games, games)
    return {"elo": elo_from_score(mean), "low": elo_from_score(low),
            "high": elo_from_score(high), "method": "wilson"}


def trinomial_elo(wins, draws, losses):
    """Elo interval from single games (see interval)."""
    return interval((losses, draws, wins), TRI_VALUES, 1)


def pentanomial_elo(penta):
    """Elo interval from pair counts [LL, LD+DL, LW+WL+DD, WD+DW, WW]."""
    return interval(list(penta), PENTA_VALUES, 2)


def _constrained_mle(freqs, values, s):
    """Maximum-likelihood distribution over `values` with mean s, given the
    observed frequencies: p_i = f_i / (1 + x (v_i - s)), x found by bisection
    so that the mean is s (the Lagrange condition)."""
    d = [v - s for v in values]
    # 1 + x d_i must stay positive for every category (s lies inside the
    # range of the values, so both signs occur).
    lo = -1.0 / max(d)
    hi = -1.0 / min(d)
    eps = 1e-12

    def g(x):
        return sum(f * di / (1.0 + x * di) for f, di in zip(freqs, d))

    a, b = lo + eps * (hi - lo), hi - eps * (hi - lo)
    for _ in range(200):  # g is decreasing in x
        m = 0.5 * (a + b)
        if g(m) > 0.0:
            a = m
        else:
            b = m
    x = 0.5 * (a + b)
    return [f / (1.0 + x * di) for f, di in zip(freqs, d)]


def llr(counts, values, elo0, elo1):
    """GSPRT log-likelihood ratio of H1 (elo1) against H0 (elo0), logistic
    Elo, for counts over `values`; 0 with no data. Empty categories count as
    1e-3 of an observation in the fit (as the usual runners do), so that a
    one-sided record still gives a finite LLR."""
    n = sum(counts)
    if n == 0:
        return 0.0
    reg = [c if c > 0 else 1e-3 for c in counts]
    freqs = [c / sum(reg) for c in reg]
    s0, s1 = score_from_elo(elo0), score_from_elo(elo1)
    p0 = _constrained_mle(freqs, values, s0)
    p1 = _constrained_mle(freqs, values, s1)
    return sum(c * math.log(a / b) for c, a, b in zip(counts, p1, p0) if c > 0)


def llr_pentanomial(penta, elo0, elo1):
    """LLR on pair counts (the SPRT the runner uses)."""
    return llr(list(penta), PENTA_VALUES, elo0, elo1)


def llr_trinomial(wins, draws, losses, elo0, elo1):
    """LLR on single games, for unpaired results."""
    return llr((losses, draws, wins), TRI_VALUES, elo0, elo1)


def sprt_bounds(alpha, beta):
    """(lower, upper): H0 is accepted at or below lower, H1 at or above upper."""
    return math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)


def sprt_result(value, alpha, beta):
    """"H1", "H0" or None (undecided) for an LLR value."""
    lower, upper = sprt_bounds(alpha, beta)
    if value >= upper:
        return "H1"
    if value <= lower:
        return "H0"
    return None


def sprt_block(penta, elo0, elo1, alpha, beta):
    """The summary's "sprt" entry for pair counts."""
    value = llr_pentanomial(penta, elo0, elo1)
    lower, upper = sprt_bounds(alpha, beta)
    return {"elo0": elo0, "elo1": elo1, "alpha": alpha, "beta": beta, "llr": value,
            "lower": lower, "upper": upper, "result": sprt_result(value, alpha, beta)}


def pair_index(a_points_first, a_points_second):
    """Pentanomial index k (0..4) of a pair from A's points in its two games."""
    return int(round(2 * (a_points_first + a_points_second)))


def format_elo(est):
    """'+12.3 [-4.5, +29.0]' (with '(wilson)' when so), or 'n/a'."""
    if not est:
        return "n/a"
    text = "%+.1f [%+.1f, %+.1f]" % (est["elo"], est["low"], est["high"])
    return text + (" (wilson)" if est.get("method") == "wilson" else "")
