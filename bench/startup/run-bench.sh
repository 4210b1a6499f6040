#!/usr/bin/env bash
# Start-up and memory beside the floor (a bare Qt Quick window of the same size), measured from
# outside on an X screen of its own: run-bench.sh BUILD_DIR [RUNS]
#
# The program is signed in once on the demo server, left long enough to fill its cache, and
# stopped; each run then starts it signed in with that cache and records when its window is mapped,
# when the message list last changed before holding still ("settled"), and its memory once
# settled. The floor is started the same way in the same run.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in Xvfb xdotool curl; do
  command -v "$tool" >/dev/null || { echo "startup: $tool missing, skipped"; exit 0; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done

"$build/server/vantu-server" --port 0 --seed demo --dev --data "$work/server" >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^listening on ' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^listening on //p' "$work/server.out" | head -n1)
[ -n "$url" ] || { echo "startup: server did not start"; exit 1; }

export VANTU_API_BASE_URL=$url HOME=$work/home

mkdir -p "$HOME"
app=$build/src/shell/vantu-chat
email=maya@acme.example

# Signs in through the window, as a person would, and leaves the cache filled.
"$app" >"$work/prep.log" 2>&1 &
prep=$!
pids+=($prep)
sleep 4
xdotool mousemove 348 474 click 1
sleep 0.3
xdotool type --delay 20 "$email"
xdotool key Return
code=""
for _ in $(seq 1 100); do
  code=$(curl -s "$url/api/v1/dev/mailbox?email=$email" | grep -o '[0-9]\{6\}' | tail -n1 || true)
  [ -n "$code" ] && break
  sleep 0.1
done
[ -n "$code" ] || { echo "startup: no sign-in code"; exit 1; }
sleep 1
xdotool type --delay 40 "$code"
xdotool key Return
sleep 8
xdotool mousemove 1399 899
kill "$prep"
wait "$prep" 2>/dev/null || true

# The message list of a 1280 × 832 window at the screen's corner: right of the sidebar, between the
# header and the composer.
region="330 120 900 480"

memory() { # pid → "rss_kib anon_kib"
  awk '/^VmRSS:/{r=$2} /^RssAnon:/{a=$2} END{print r, a}' "/proc/$1/status"
}

measure() { # command... → "mapped settled rss_kib anon_kib"
  local out pid mapped settled
  out=$("$build/bench/startup/bench_screen_watch" $region 1500 20000 "$@" || true)
  pid=$(sed -n 's/^pid //p' <<<"$out")
  mapped=$(sed -n 's/^mapped //p' <<<"$out")
  settled=$(sed -n 's/^settled //p' <<<"$out")
  sleep 0.5
  local mem="- -"
  [ -n "$pid" ] && mem=$(memory "$pid")
  # STARTUP_SHOT=FILE keeps a picture of the last settled screen, to check what was measured.
  [ -n "${STARTUP_SHOT:-}" ] && import -window root "$STARTUP_SHOT" 2>/dev/null
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done; }
  echo "${mapped:--} ${settled:--} $mem"
}

median() { sort -n | awk '{v[NR]=$1} END{if (NR==0) print "-"; else print v[int((NR+1)/2)]}'; }

: >"$work/floor.txt"
: >"$work/app.txt"
for _ in $(seq 1 "$runs"); do
  measure "$build/bench/startup/bench_floor" >>"$work/floor.txt"
  measure "$app" >>"$work/app.txt"
done

column_median() { awk -v c="$2" '$c != "-" {print $c}' "$1" | median; }
floor_mapped=$(column_median "$work/floor.txt" 1)
app_mapped=$(column_median "$work/app.txt" 1)
app_settled=$(column_median "$work/app.txt" 2)
floor_rss=$(column_median "$work/floor.txt" 3)
floor_anon=$(column_median "$work/floor.txt" 4)
app_rss=$(column_median "$work/app.txt" 3)
app_anon=$(column_median "$work/app.txt" 4)

echo "startup, median of $runs runs each (Xvfb, 1280x832, demo workspace cached), floor beside it"
figure() { printf 'figure %s %s %s %s\n' "$@"; }
figure startup.floor_window_mapped "$floor_mapped" ms ""
figure startup.window_mapped "$app_mapped" ms \
  "goal <= 1.3 x floor = $(awk -v f="$floor_mapped" 'BEGIN{printf "%d", f*1.3}')"
figure startup.cached_channel_settled "$app_settled" ms "goal <= floor mapped + 250 = $((floor_mapped + 250))"
figure memory.floor_rss "$((floor_rss / 1024))" MiB ""
figure memory.rss "$((app_rss / 1024))" MiB "goal <= floor + 40 = $((floor_rss / 1024 + 40))"
figure memory.floor_anonymous "$((floor_anon / 1024))" MiB ""
figure memory.anonymous "$((app_anon / 1024))" MiB "goal <= floor + 24 = $((floor_anon / 1024 + 24))"
