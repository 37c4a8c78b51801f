# Shared by the hardening suites (source after lib.sh): database set-up, queries, generators.

export TZ=UTC
MB=1048576

newdb() {
  rm -f "$1" "$1-journal" "$1-wal"
  sqlite3 "$1" <"$SRC/schema/vellumtap.sql"
}
q() { sqlite3 -separator '|' "$@"; }

# expect_eq NAME WANT GOT
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got [$3], wanted [$2]"; fi
}

# expect_integrity NAME DB: PRAGMA integrity_check answers ok.
expect_integrity() {
  expect_eq "$1: integrity_check" ok "$(sqlite3 "$2" 'PRAGMA integrity_check;' 2>&1)"
}

# expect_clean NAME FILE...: no sanitizer report and no lock failure in the outputs.
expect_clean() {
  local name=$1
  shift
  if grep -lE 'AddressSanitizer|LeakSanitizer|runtime error:|database is locked' "$@" >/dev/null 2>&1; then
    fail "$name: sanitizer report or lock failure in $(grep -lE 'AddressSanitizer|LeakSanitizer|runtime error:|database is locked' "$@" | tr '\n' ' ')"
  else
    pass "$name: no sanitizer report, no lock failure"
  fi
}


# random_delay MAX_SECONDS: a random fraction of MAX_SECONDS, as a decimal.
random_delay() {
  awk -v max="$1" -v r="$RANDOM" 'BEGIN { printf "%.3f", max * r / 32768 }'
}

# elapsed CMD...: runs CMD (output discarded) and prints its wall time in seconds.
elapsed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
