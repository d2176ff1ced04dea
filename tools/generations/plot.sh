#!/bin/sh
# The pictures of the generations, drawn with gnuplot into docs/:
#   docs/loss.png       validation loss by epoch of the last six generations'
#                       training (networks/genN/loss.csv)
#   docs/strength.png   Elo against the hand-crafted testing build at 20,000
#                       nodes a move, by generation, with 95 % intervals
#                       (tools/generations/strength.py)
#   docs/strength-data.png  the same by the positions each generation was
#                       trained on
#   docs/strength-chain.png  the SPRTs between generations added up: Elo over
#                       generation 1 by generation (strength.py --chain)
#
#   tools/generations/plot.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
command -v gnuplot >/dev/null 2>&1 || { echo "plot.sh needs gnuplot: apt-get install gnuplot-nox" >&2; exit 1; }

# Loss: one curve per generation in generation order, epoch rows only
# (validation loss present), the last six generations: with more, the key
# takes the picture. Each generation keeps its colour from picture to
# picture (its number picks it).
curves=""
colours="9400d3 009e73 56b4e9 e69f00 d0c000 0072b2 e51e10 000000 cc79a7 8c564b 7f7f7f 17becf"
for csv in $(python3 tools/generations/strength.py --loss-files | tail -n 6); do
  gen=$(basename "$(dirname "$csv")")
  data=$(awk -F, 'NR > 1 && $7 != "nan" { print $1, $7, $6 }' "$csv")
  curves="$curves
\$$gen << EOD
$data
EOD"
  colour="lc rgb \"#$(echo $colours | cut -d ' ' -f $(( ${gen#gen} % 12 + 1 )))\""
  plots="${plots:+$plots, }\$$gen using 1:2 with linespoints lw 2 pt 7 $colour title \"$gen validation\""
  plots="$plots, \$$gen using 1:3 with lines lw 1 dt 2 $colour title \"$gen training\""
done
if [ -n "$curves" ]; then
  gnuplot <<GNUPLOT
$curves
set terminal pngcairo size 1100,560 noenhanced
set output "docs/loss.png"
set title "Loss by epoch of the last six generations' training: validation (points) and training (dashed)"
set xlabel "epoch"
set ylabel "loss (mean squared error)"
# The first epoch's training loss is far above the rest: cut it off, so
# that the later epochs, where the generations differ, fill the picture.
set yrange [*:0.003]
set grid
set key outside right top
plot $plots
GNUPLOT
  echo docs/loss.png
fi

# Strength: Elo against the testing build, interval as error bars; an
# interval reaching 0 % or 100 % is cut at the edge of the picture.
points=$(python3 tools/generations/strength.py)
if [ -n "$points" ]; then
  last=$(echo "$points" | tail -n 1 | cut -d ' ' -f 1)
  gnuplot <<GNUPLOT
\$points << EOD
$points
EOD
set terminal pngcairo size 900,540 noenhanced
set output "docs/strength.png"
set title "Strength against the hand-crafted evaluation (20,000 nodes a move, 95 % intervals)"
set xlabel "generation (0: the constructed network)"
set ylabel "Elo against the hand-crafted testing build"
set grid
set xrange [-0.5:$last + 0.5]
set xtics 1
set yrange [-800:400]
set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb "#888888" dt 2
plot \$points using 1:5:6:7 with yerrorbars lw 2 pt 7 ps 1.5 lc rgb "#4477aa" notitle, \
     \$points using 1:5:2 with labels offset 0,1.5 notitle
GNUPLOT
  echo docs/strength.png

  # The same by the positions each network was trained on (millions, log
  # scale): the curve that shows where more data leads. The constructed
  # network, trained on nothing, is left out. The generations lie close
  # together on this axis, so each point carries only its number, beside it.
  gnuplot <<GNUPLOT
\$points << EOD
$points
EOD
set terminal pngcairo size 900,540 noenhanced
set output "docs/strength-data.png"
set title "Strength against the hand-crafted evaluation by training data (20,000 nodes a move, 95 % intervals)"
set xlabel "positions trained on (millions, log scale); points labelled by generation"
set ylabel "Elo against the hand-crafted testing build"
set grid
set logscale x
set xrange [1:200]
set yrange [-200:600]
set arrow from graph 0, first 0 to graph 1, first 0 nohead lc rgb "#888888" dt 2
plot \$points using (\$8 > 0 ? \$8 / 1e6 : 1/0):5:6:7 with yerrorbars lw 2 pt 7 ps 1.5 lc rgb "#4477aa" notitle, \
     \$points using (\$8 > 0 ? \$8 / 1e6 : 1/0):5:(strcol(2)[4:]) with labels left offset 0.8,0 notitle
GNUPLOT
  echo docs/strength-data.png
fi

# The SPRTs added up: each generation's gain on its parent at 20,000 nodes,
# summed over generation 1, with the root sum of squares of the intervals.
# Self-play between neighbours, so it runs ahead of what other opponents
# see, but it separates generations that the testing build no longer does.
chain=$(python3 tools/generations/strength.py --chain)
if [ -n "$chain" ]; then
  last=$(echo "$chain" | tail -n 1 | cut -d ' ' -f 1)
  gnuplot <<GNUPLOT
\$chain << EOD
$chain
EOD
set terminal pngcairo size 900,540 noenhanced
set output "docs/strength-chain.png"
set title "Elo over generation 1, the SPRTs against each parent added up (20,000 nodes a move, 95 % intervals)"
set xlabel "generation; points labelled by the gain on the parent"
set ylabel "Elo over generation 1"
set grid
set xrange [0.5:$last + 0.5]
set xtics 1
set yrange [-50:*]
plot \$chain using 1:6:7:8 with yerrorbars lw 2 pt 7 ps 1.5 lc rgb "#4477aa" notitle, \
     \$chain using 1:6:(\$1 > 1 ? sprintf("%+.0f", \$3) : "") with labels left offset 1,0 notitle
GNUPLOT
  echo docs/strength-chain.png
fi
