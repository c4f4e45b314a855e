# Shared by the benchmarks that time keepstow-run against curl on the demo control panel.
# Source it after setting: build (the build folder), work (a scratch folder with ours/ and
# curl/ in it), port, login, password. Sets runner, panel_program and panel (the panel's pid).

# Builds keepstow-run and the demo panel as Release into $build, with the further targets
# named as arguments.
build_runner_and_panel() {
  local log
  log=$(mktemp)
  if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build" --target keepstow-run keepstow-demo-panel "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  runner="$PWD/$build/src/app/keepstow-run"
  panel_program="$PWD/$build/tools/keepstow-demo-panel"
  local tool
  for tool in curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$0 needs $tool (scripts/setup)" >&2; exit 1; }
  done
}

panel=
stop_panel() {
  if [ -n "$panel" ]; then
    kill -TERM "$panel" 2>/dev/null || true
    wait "$panel" 2>/dev/null || true
    panel=
  fi
}

# Starts one demo panel on the given addresses (port $port) and waits until it listens on
# all. panel_extra: more options for it.
panel_extra=()
start_panel() {
  local size=$1
  shift
  local listen=() address
  for address in "$@"; do listen+=(--listen "$address:$port"); done
  "$panel_program" "${listen[@]}" --user "$login" --pass "$password" --archive-size "$size" \
    "${panel_extra[@]}" >"$work/panel.out" 2>"$work/panel.err" &
  panel=$!
  for _ in $(seq 200); do
    [ "$(grep -c '^listening on ' "$work/panel.out")" -ge $# ] && return 0
    if ! kill -0 "$panel" 2>/dev/null; then
      panel=
      echo "The demo panel could not listen on port $port:" >&2
      cat "$work/panel.err" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "The demo panel did not start listening within 10 seconds." >&2
  exit 1
}

# The site list of the runner's folder: one fixed-width record per address.
write_sites() {
  local address
  for address in "$@"; do printf '%-80s%-40s%-40s\r\n' "$address" "$login" "$password"; done \
    >"$work/ours/sites.ini"
  chmod 600 "$work/ours/sites.ini"  # a list with passwords must be the user's alone
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -1; }
bytes_of() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }
mib_per_s() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }

# One run of keepstow-run over its sites.ini with the given options; leaves
# "seconds user sys rss_kib" in $measure.
measure=
run_ours() {
  rm -f "$work"/ours/backup_*
  local start
  start=$(now)
  if ! /usr/bin/time -f '%U %S %M' -o "$work/ours.time" "$work/ours/keepstow-run" "$@" \
      >"$work/ours.out" 2>"$work/ours.err"; then
    echo "keepstow-run failed:" >&2
    cat "$work/ours.err" >&2
    exit 1
  fi
  measure="$(elapsed "$start") $(tail -1 "$work/ours.time")"
}

# One curl session: log in with a cookie jar of the site's own, then fetch the archive with
# it into a file.
curl_site() {
  local address=$1 file=$2
  curl -sS --fail -c "$work/cookies.$address" -o /dev/null \
    "http://$address:$port/login/?user=$login&pass=$password"
  curl -sS --fail -b "$work/cookies.$address" -o "$file" \
    "http://$address:$port/getbackup/backup.tar.gz"
}
