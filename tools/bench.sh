#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/), runs each of them several times and prints
# the machine and one table: every figure as the median over all its samples, with its ideal or
# baseline beside it and the command that produced it. Raw output: build-bench/bench-results/.
# Nothing is sent anywhere but to test shops on 127.0.0.1.
#
# Usage: tools/bench.sh [--quick]
#   RUNS          rounds of bench_refresh, bench_answer, bench_parse and bench_start (default 5)
#   IDLE_SECONDS  real time of each idle-window phase of bench_idle, run once (default 60)
#   --quick       RUNS=1, IDLE_SECONDS=10 and fewer iterations: checks that everything runs
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$top/build-bench

runs=${RUNS:-5}
idle_seconds=${IDLE_SECONDS:-60}
parse_iterations=1000
start_runs=10
history_days=90
history_runs=3000000
if [ "${1:-}" = "--quick" ]; then
  runs=1 idle_seconds=10 parse_iterations=100 start_runs=3 history_days=3 history_runs=100000
fi

"$top/tools/deps.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target benchmarks

export QT_QPA_PLATFORM=offscreen
results=$dir/bench-results
rm -rf "$results"
mkdir -p "$results"

# run NAME ARGS...: one run of bench/NAME; its output goes to a numbered file whose first line
# names the command.
count=0
run() {
  count=$((count + 1))
  local out
  out=$(printf '%s/%03d-%s.txt' "$results" "$count" "$1")
  printf 'command\t%s\n' "$*" >"$out"
  echo "  $*" >&2
  "$dir/bench/$1" "${@:2}" >>"$out" 2>"${out%.txt}.err"
}

load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
echo "Running (raw output in $results):" >&2
for round in $(seq "$runs"); do
  echo " round $round of $runs" >&2
  run bench_refresh --delay 100 --repeat 3
  run bench_answer --bytes 1073741824
  run bench_answer --bytes 1073741824 --length
  run bench_parse --iterations "$parse_iterations"
  run bench_save --runs 3
  run bench_start --runs "$start_runs" --window-runs 2
  run bench_once --runs "$start_runs"
done
run bench_idle --seconds "$idle_seconds" --baseline-seconds "$idle_seconds" --fast-ticks 300
# The history over 90 days of five-minute refreshes (about a minute each; once, it is seeded).
run bench_history --days "$history_days"
run bench_history --days "$history_days" --daytime
# --history over a file of 3 million runs (about 35 s to make it, then about a minute a round).
run bench_historycli --runs "$history_runs" --repeat 3
run bench_tokens --tokens 2000 --bytes 100000
run bench_push --samples 20 --queued 1000
run bench_budget --minutes 60

# Which figures stand beside which: figure id, then its ideals or baselines (other figure ids,
# or a text starting with "="). The first figure id is the floor: the table gives the ratio of
# the two medians, which holds from machine to machine where the absolute times do not.
pairs=$(cat <<'EOF'
refresh.wall	refresh.bare_client,refresh.ideal,refresh.sequential
refresh.bare_client	refresh.ideal
refresh.wall_shop_same_thread	refresh.bare_client,refresh.ideal
refresh.sequential	refresh.sequential_ideal
refresh.max_open	=4 (Radar::maxInFlight)
refresh.stall	=goal below 16 ms
refresh.stall_8mb	=goal below 16 ms
refresh.stall_answers	=goal below 16 ms
refresh.stall_8mb_answers	=goal below 16 ms
refresh.stall_cache_10k	=goal below 16 ms
refresh.stall_cache_40k	=goal below 16 ms
tokens.rss_owner	tokens.rss_before
push.latency	push.bare_latency
push.latency_worst	push.bare_latency_worst
push.refresh_to_arrival	push.refresh_bare_latency
push.refresh_to_arrival_worst	push.refresh_bare_latency_worst
push.refresh_to_send	push.refresh_to_arrival
push.peak_rss_queued	push.rss_queued_before
tokens.rss_stranger	tokens.rss_before
refresh.wall_8mb	refresh.bare_client,refresh.ideal
answer.peak_rss	answer.idle_rss
answer.peak_rss_length	answer.idle_rss_length
answer.sent	=8 MiB limit, plus what was under way
answer.sent_length	=0 (the declared length is over the limit)
refresh.sequential_max_open	=1
historycli.json_90_ms	historycli.sqlite3_90_ms,historycli.sqlite3_plain_90_ms,historycli.bare_loop_90_ms
historycli.table_90_ms	historycli.sqlite3_90_ms,historycli.sqlite3_plain_90_ms
historycli.table_7_ms	historycli.sqlite3_7_ms
historycli.store_90_ms	historycli.json_90_ms
historycli.bare_loop_90_ms	historycli.sqlite3_90_ms
historycli.json_90_rss	historycli.no_file_rss,historycli.sqlite3_90_rss
historycli.table_90_rss	historycli.no_file_rss,historycli.sqlite3_90_rss
historycli.table_7_rss	historycli.no_file_rss
historycli.store_90_rss	historycli.no_file_rss
parse.parse	parse.fromjson
parse.parse_rate	parse.fromjson_rate
parse.answer_empty	parse.fromjson
parse.answer_empty_rate	parse.fromjson_rate
parse.answer_full	parse.fromjson
parse.answer_full_rate	parse.fromjson_rate
save.save_128	save.one_object_128
save.save_10k	save.one_object_10k
save.save_100k	save.one_object_100k
save.ratio_100k_10k	=10 (linear)
start.self_test	start.noop,start.true
once.https_first_query	once.http_first_query,once.bare_https_first_query
once.http_first_query	once.bare_http_first_query
once.bare_https_first_query	once.bare_http_first_query
once.https_ended	once.http_ended
window.spawn_to_frame	window.bare_spawn_to_frame
window.main_to_frame	window.bare_main_to_frame
window.process_to_frame_coarse	window.bare_process_to_frame_coarse
window.rss_first_frame	window.bare_rss_first_frame
window.rss_ticks	window.rss_first_frame
window.rss_growth	=0
window.rss_growth_second_half	=0
window.shop_rss_ticks	window.shop_rss_first_frame
window.shop_rss_growth	=0
window.shop_rss_growth_second_half	=0
idle.cpu_per_minute	idle.baseline_cpu_per_minute
idle.unfocused_cpu_per_minute	idle.baseline_cpu_per_minute
idle.hidden_cpu_per_minute	idle.baseline_cpu_per_minute
idle.fast_tick_cpu	idle.fast_empty_tick_cpu,idle.fast_baseline_round_cpu
idle.fast_empty_tick_cpu	idle.fast_baseline_round_cpu
idle.fast_cpu_per_minute	=0
idle.paints_per_second	=0 (no change is visible)
idle.unfocused_paints_per_second	=0
idle.hidden_paints_per_second	=0
idle.fast_paints_per_tick	=0
idle.stale_tile_changes_paints	idle.stale_tile_changes_widgets
idle.stale_tile_changes_other	=0
idle.stale_tile_changes_next_tick_paints	=0
idle.stale_tile_same_paints	idle.stale_tile_same_widgets
idle.stale_tile_same_other	=0
idle.stale_tile_same_next_tick_paints	=0
EOF
)

echo
echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
     "$(awk '/^MemTotal/ { printf "%.1f GiB RAM", $2 / 1048576 }' /proc/meminfo)," \
     "$(uname -sr), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')," \
     "$(g++ --version | head -n 1)"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average before: $load_before, after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Rounds: $runs (bench_refresh, bench_answer, bench_parse, bench_start); bench_idle once, ${idle_seconds} s per phase"
echo

printf '%s\n' "$pairs" | awk -F '\t' -v files="$(ls "$results"/*.txt | tr '\n' ' ')" '
function fmt(x,   a) {
  a = x < 0 ? -x : x
  if (x == int(x) && a < 1e6) return sprintf("%d", x)
  if (a >= 100) return sprintf("%.0f", x)
  if (a >= 10) return sprintf("%.1f", x)
  if (a >= 1) return sprintf("%.2f", x)
  if (a == 0) return "0"
  return sprintf("%.3g", x)
}
function median(id,   n, i, j, t, a) {
  n = count[id]
  for (i = 1; i <= n; ++i) a[i] = value[id, i]
  for (i = 2; i <= n; ++i) {
    t = a[i]
    for (j = i - 1; j >= 1 && a[j] > t; --j) a[j + 1] = a[j]
    a[j + 1] = t
  }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function lowest(id,   i, m) { m = value[id, 1]; for (i = 2; i <= count[id]; ++i) if (value[id, i] < m) m = value[id, i]; return m }
function highest(id,   i, m) { m = value[id, 1]; for (i = 2; i <= count[id]; ++i) if (value[id, i] > m) m = value[id, i]; return m }
function shown(id) { return fmt(median(id)) " " unit[id] }
function row(id,   list, n, i, side, token, ratio) {
  side = ""
  ratio = "—"
  n = split(beside[id], list, ",")
  for (i = 1; i <= n; ++i) {
    token = list[i]
    if (token == "") continue
    if (substr(token, 1, 1) == "=") side = side (side == "" ? "" : "; ") substr(token, 2)
    else if (token in count) {
      side = side (side == "" ? "" : "; ") shown(token) " (" label[token] ")"
      if (ratio == "—" && median(token) != 0) ratio = sprintf("%.2f×", median(id) / median(token))
    }
  }
  if (side == "") side = "—"
  printf "| %s | %s | %s | %s | %s | %s–%s | %d | `%s` |\n", id, label[id], ratio, shown(id),
         side, fmt(lowest(id)), fmt(highest(id)), count[id], command[id]
  done[id] = 1
}
BEGIN {
  nfiles = split(files, list, " ")
  for (f = 1; f <= nfiles; ++f) {
    file = list[f]
    while ((getline line < file) > 0) {
      split(line, part, "\t")
      if (part[1] == "command") current = part[2]
      if (part[1] != "figure") continue
      id = part[2]
      if (!(id in count)) { order[++ids] = id; unit[id] = part[4]; label[id] = part[5]; command[id] = current }
      value[id, ++count[id]] = part[3] + 0
    }
    close(file)
  }
}
{ beside[$1] = $2; listed[++rows] = $1; n = split($2, used, ","); for (i = 1; i <= n; ++i) comparator[used[i]] = 1 }
END {
  print "| id | figure | ratio to floor | median | floor, ideal / baseline (median) | min–max | n | command |"
  print "|---|---|---|---|---|---|---|---|"
  for (i = 1; i <= rows; ++i) if (listed[i] in count) row(listed[i])
  for (i = 1; i <= ids; ++i) if (!(order[i] in done) && !(order[i] in comparator)) row(order[i])
}'
notes=$(grep -h '^# ' "$results"/*bench_idle.txt || true)
if [ -n "$notes" ]; then
  echo
  echo "bench_idle notes:"
  printf '%s\n' "$notes"
fi
