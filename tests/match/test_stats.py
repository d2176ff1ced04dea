"""Tests of tools/match/stats.py against independent computations."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "match"))
import stats  # noqa: E402

Z = 1.959963984540054


def golden_max(f, lo, hi, iters=80):
    """Maximum of a concave function on [lo, hi] by golden-section search."""
    r = (math.sqrt(5) - 1) / 2
    a, b = lo, hi
    c, d = b - r * (b - a), a + r * (b - a)
    fc, fd = f(c), f(d)
    for _ in range(iters):
        if fc < fd:
            a, c, fc = c, d, fd
            d = a + r * (b - a)
            fd = f(d)
        else:
            b, d, fd = d, c, fc
            c = b - r * (b - a)
            fc = f(c)
    return (a + b) / 2


def brute_max_loglik(counts, values, s):
    """max of sum n_i log p_i over distributions p on `values` with mean s,
    found directly: the first and last probabilities follow from the two
    constraints, the middle ones are searched coordinate by coordinate
    (the function is concave, so this converges to the maximum)."""
    k = len(values)
    lo_v, hi_v = values[0], values[-1]
    mid = [1.0 / k] * (k - 2)

    def full(mid_p):
        # sum p = 1 and sum p v = s fix p_first and p_last.
        rest_p = 1.0 - sum(mid_p)
        rest_m = s - sum(p * v for p, v in zip(mid_p, values[1:-1]))
        p_last = (rest_m - lo_v * rest_p) / (hi_v - lo_v)
        return [rest_p - p_last] + list(mid_p) + [p_last]

    def loglik(mid_p):
        p = full(mid_p)
        if min(p) <= 0:
            return -1e300
        return sum(n * math.log(q) for n, q in zip(counts, p))

    for _ in range(60):
        for i in range(k - 2):
            def along(x, i=i):
                trial = list(mid)
                trial[i] = x
                return loglik(trial)
            mid[i] = golden_max(along, 1e-9, 1.0)
    return loglik(mid)


class EloTest(unittest.TestCase):
    def test_elo_and_score_known_values(self):
        for score, elo in [(0.5, 0.0), (0.75, 400 * math.log10(3)), (0.25, -400 * math.log10(3)),
                           (0.0, -1000.0), (1.0, 1000.0)]:
            self.assertAlmostEqual(stats.elo_from_score(score), elo, places=9)
        for elo in (-300.0, -10.0, 0.0, 35.5, 200.0):
            self.assertAlmostEqual(stats.elo_from_score(stats.score_from_elo(elo)), elo, places=9)

    def test_pentanomial_interval_by_hand(self):
        # Five pairs worth 0.25, 0.5, 0.5, 0.75, 1 (per game): mean 0.6,
        # variance (0.35^2 + 2 * 0.1^2 + 0.15^2 + 0.4^2) / 5 = 0.065.
        se = math.sqrt(0.065 / 5)
        est = stats.pentanomial_elo([0, 1, 2, 1, 1])
        self.assertEqual(est["method"], "pentanomial")
        for key, score in [("elo", 0.6), ("low", 0.6 - Z * se), ("high", 0.6 + Z * se)]:
            self.assertAlmostEqual(est[key], 400 * math.log10(score / (1 - score)), places=6)

    def test_trinomial_interval_by_hand(self):
        # 4 wins, 2 draws, 2 losses: mean 5/8, variance 1.375 / 8.
        se = math.sqrt(1.375 / 8 / 8)
        est = stats.trinomial_elo(4, 2, 2)
        self.assertEqual(est["method"], "trinomial")
        self.assertAlmostEqual(est["low"], 400 * math.log10((0.625 - Z * se) / (0.375 + Z * se)), places=6)
        self.assertAlmostEqual(est["high"], 400 * math.log10((0.625 + Z * se) / (0.375 - Z * se)), places=6)

    def test_wilson_at_the_ends(self):
        # Wilson at 0 of n: [0, z^2 / (n + z^2)]; at n of n: [n / (n + z^2), 1].
        n = 10
        self.assertEqual(stats.wilson(0, n)[0], 0.0)
        self.assertAlmostEqual(stats.wilson(0, n)[1], Z * Z / (n + Z * Z), places=12)
        self.assertAlmostEqual(stats.wilson(n, n)[0], n / (n + Z * Z), places=12)
        self.assertEqual(stats.wilson(n, n)[1], 1.0)
        # Five pairs won twice each: 10 games at 100 %.
        est = stats.pentanomial_elo([0, 0, 0, 0, 5])
        self.assertEqual(est["method"], "wilson")
        self.assertEqual(est["elo"], 1000.0)
        self.assertEqual(est["high"], 1000.0)
        self.assertAlmostEqual(est["low"], stats.elo_from_score(n / (n + Z * Z)), places=9)
        est = stats.pentanomial_elo([5, 0, 0, 0, 0])
        self.assertEqual((est["elo"], est["low"], est["method"]), (-1000.0, -1000.0, "wilson"))

    def test_wilson_is_used_near_the_ends_and_without_variance(self):
        cases = [  # counts, method
            ([1, 0, 0, 0, 0], "wilson"),
            ([0, 0, 4, 0, 0], "wilson"),  # all draws: no variance
            ([0, 0, 1, 2, 22], "wilson"),  # 96 %
            ([0, 0, 3, 3, 14], "pentanomial"),  # 88.75 %
            ([3, 5, 10, 5, 3], "pentanomial"),
        ]
        for counts, method in cases:
            self.assertEqual(stats.pentanomial_elo(counts)["method"], method, counts)
        self.assertIsNone(stats.pentanomial_elo([0] * 5))


class SprtTest(unittest.TestCase):
    def test_llr_of_the_committed_example(self):
        self.assertAlmostEqual(stats.llr_pentanomial([6, 17, 43, 45, 39], 0, 10), 3.1646428, places=5)

    def test_llr_matches_brute_force_likelihoods(self):
        cases = [  # counts, values, elo0, elo1
            ([6, 17, 43, 45, 39], stats.PENTA_VALUES, 0, 10),
            ([10, 30, 50, 28, 12], stats.PENTA_VALUES, -5, 5),
            ([20, 45, 30], stats.TRI_VALUES, 0, 20),  # losses, draws, wins
        ]
        for counts, values, elo0, elo1 in cases:
            want = (brute_max_loglik(counts, values, stats.score_from_elo(elo1))
                    - brute_max_loglik(counts, values, stats.score_from_elo(elo0)))
            self.assertAlmostEqual(stats.llr(counts, values, elo0, elo1), want, places=4, msg=counts)
        self.assertAlmostEqual(stats.llr_trinomial(30, 45, 20, 0, 20),
                               stats.llr([20, 45, 30], stats.TRI_VALUES, 0, 20), places=12)

    def test_bounds_and_decisions(self):
        lower, upper = stats.sprt_bounds(0.05, 0.05)
        self.assertAlmostEqual(upper, math.log(19), places=12)
        self.assertAlmostEqual(lower, -math.log(19), places=12)
        lower, upper = stats.sprt_bounds(0.05, 0.1)
        self.assertAlmostEqual(lower, math.log(0.1 / 0.95), places=12)
        self.assertAlmostEqual(upper, math.log(0.9 / 0.05), places=12)
        for llr, result in [(3.0, "H1"), (-3.0, "H0"), (0.5, None), (2.9, None)]:
            self.assertEqual(stats.sprt_result(llr, 0.05, 0.05), result)
        block = stats.sprt_block([6, 17, 43, 45, 39], 0, 10, 0.05, 0.05)
        self.assertEqual(block["result"], "H1")
        self.assertEqual(stats.sprt_block([39, 45, 43, 17, 6], 0, 10, 0.05, 0.05)["result"], "H0")

    def test_one_sided_records_give_finite_llr(self):
        for counts in ([0, 0, 0, 0, 30], [30, 0, 0, 0, 0], [0, 0, 30, 0, 0]):
            self.assertTrue(math.isfinite(stats.llr_pentanomial(counts, 0, 10)))
        self.assertGreater(stats.llr_pentanomial([0, 0, 0, 0, 30], 0, 10), 0)
        self.assertLess(stats.llr_pentanomial([30, 0, 0, 0, 0], 0, 10), 0)
        self.assertEqual(stats.llr_pentanomial([0] * 5, 0, 10), 0.0)

    def test_pair_index(self):
        for first, second, k in [(0, 0, 0), (0, 0.5, 1), (1, 0, 2), (0.5, 0.5, 2), (1, 0.5, 3), (1, 1, 4)]:
            self.assertEqual(stats.pair_index(first, second), k)


if __name__ == "__main__":
    unittest.main()
