# Shared by the metrics suites (source it after lib.sh): finds the real promtool, node_exporter
# and VictoriaMetrics, and starts them on loopback ports of their own, stopped by process id
# when the suite ends.

# Where scripts/setup-deps unpacks the Debian packages; an installed package is used first.
TOOLS=${VELLUMTAP_TEST_TOOLS:-/var/cache/vellumtap-test-tools}

# metrics_tool PROGRAM: the program's path, or nothing.
metrics_tool() {
  command -v "$1" 2>/dev/null || { [ -x "$TOOLS/usr/bin/$1" ] && echo "$TOOLS/usr/bin/$1"; } || true
}

# skip_line PACKAGE PROGRAM WHAT: the one line a suite prints for the part it cannot run.
skip_line() {
  echo "skip - $3: $2 (Debian package $1) could not be installed; scripts/setup-deps fetches it"
}

# A loopback port that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for_url URL: true once URL answers (within 20 seconds).
wait_for_url() {
  local i
  for ((i = 0; i < 200; i++)); do
    curl -sf -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  return 1
}

# The servers still running; stopped, by process id, when the suite ends.
SERVER_PIDS=()
stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  SERVER_PIDS=()
}
on_exit stop_servers

# start_server NAME PATH-ON-WHICH-IT-ANSWERS PROGRAM ARGS...: starts the program with every
# "{PORT}" in its arguments replaced by a free loopback port, and waits until it answers. A port
# taken in between by someone else is tried again with another. Sets PORT and PID; false
# (with its log shown) when it never answers.
start_server() {
  local name=$1 path=$2 attempt arg args
  shift 2
  for attempt in 1 2 3; do
    PORT=$(free_port)
    args=()
    for arg in "$@"; do args+=("${arg//\{PORT\}/$PORT}"); done
    "${args[@]}" >"$name.log" 2>&1 &
    PID=$!
    SERVER_PIDS+=("$PID")
    if wait_for_url "http://127.0.0.1:$PORT$path"; then
      return 0
    fi
    kill "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
    unset 'SERVER_PIDS[-1]'
  done
  echo "    $name never answered:"
  sed 's/^/    /' "$name.log" | tail -5
  return 1
}

# start_node_exporter NAME TEXTFILE-DIR: node_exporter with the textfile collector alone.
start_node_exporter() {
  start_server "$1" /metrics "$NODE_EXPORTER" --web.listen-address="127.0.0.1:{PORT}" \
    --collector.disable-defaults --collector.textfile --collector.textfile.directory="$2"
}
