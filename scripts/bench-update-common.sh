# Shared by scripts/bench-update-memory and scripts/bench-update-small (sourced, not run):
# the Release tools, a scratch folder, the dev server on loopback and a client run to the
# hand-over. The caller sets `build` and `name` first and defines nothing else of these names.

fail() { echo "$name: FAILED: $*" >&2; exit 1; }
client="$build/cardsalon"
packer="$build/tools/pack/cardsalon-pack"
# CARDSALON_BENCH_DEVSERVER: another dev server binary to serve the content (e.g. a newer build).
devserver="${CARDSALON_BENCH_DEVSERVER:-$build/tools/devserver/cardsalon-devserver}"
for exe in "$client" "$packer" "$devserver"; do
  [ -x "$exe" ] || fail "$exe is missing: build cardsalon, cardsalon-pack and cardsalon-devserver in $build"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/cardsalon-$name.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# The sample content, with incremental updates (no clear-cache switch), copied to $work/source.
copy_sample() {
  cp -r content "$work/source"
  echo '{"control": {"clearCache": false, "dontUpdate": ["login", "start"]}}' >"$work/source/pack.json"
}
# Main files of a packed content: every line but the control line and the sub-game kinds.
main_files() { awk -F, '$3 != 99 && ($3 < 10 || $3 > 50)' "$1/version_info" | wc -l; }

# Starts the dev server on $1 (a packed content folder); sets $port.
start_devserver() {
  local ready="$work/devserver.json"
  rm -f "$ready"
  "$devserver" --content "$1" --ready-file "$ready" --no-game >"$work/devserver.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    [ -f "$ready" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/devserver.log" >&2; fail "the dev server did not start"; }
    sleep 0.1
  done
  port="$(grep -o '"http_port": *[0-9]*' "$ready" | grep -o '[0-9]*$')" || fail "cannot read $ready"
}

# Runs the client to the hand-over on data folder $1 at $fps frames per second, under
# /usr/bin/time -v (its report in $work/time.txt).
run_client() {
  local status=0
  SDL_AUDIODRIVER=dummy DISPLAY='' /usr/bin/time -v -o "$work/time.txt" \
    "$client" --exit-after-handover --timeout 600 --fps "$fps" --data-dir "$1" \
    --set "LogoInvoke/LogoInvoke._hotfixUrl=http://127.0.0.1:$port/client/getHotfix" \
    --set "GodGame/Console/Logger._httpLogURL=http://127.0.0.1:$port" >"$work/client.out" 2>"$work/client.err" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$work/client.err" >&2
    fail "the client exited with status $status"
  fi
  grep -qx 'handover: SystemAreaLoadScene' "$work/client.out" || fail "no hand-over"
}
# Peak resident memory (kB) and wall time (s) of the last run_client.
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"; }
wall_s() {
  awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$work/time.txt"
}
