# Shared by the end-to-end suites: source it with the binary and the source folder as $1 and $2.
# Every suite runs in a fresh temporary directory, which is kept when a case fails.
set -u
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
WORK=$(mktemp -d /tmp/vellumtap-e2e.XXXXXX)
E2E_PASSED=0
E2E_FAILED=0
E2E_CLEANUPS=()
cd "$WORK" || exit 1
# Stand-ins for iptables, ip6tables, nft and nvram come first: outside a namespace no suite may
# reach the machine's own firewall. Commands run inside a network namespace use the PATH saved here.
E2E_SYSTEM_PATH=$PATH
export PATH="$SRC/tests/e2e/support/standins:$PATH"

e2e_cleanup() {
  local i
  for ((i = ${#E2E_CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${E2E_CLEANUPS[i]}" || true; done
  if ((E2E_FAILED == 0)); then rm -rf "$WORK"; else echo "kept $WORK for inspection"; fi
}
trap e2e_cleanup EXIT

# on_exit CMD: run CMD when the suite ends, even after a failure (last registered runs first).
on_exit() { E2E_CLEANUPS+=("$1"); }

pass() { E2E_PASSED=$((E2E_PASSED + 1)); echo "ok   - $1"; }
fail() { E2E_FAILED=$((E2E_FAILED + 1)); echo "FAIL - $1"; }

# frozen_clock MOMENT CMD...: runs CMD with the wall clock frozen at MOMENT, a local time that
# date -d reads. A fake clock that runs on from MOMENT shows the next second once a slow start
# (a loaded machine, the sanitizers) has taken a second, and every compared time stamp changes
# with it. The monotonic clock stays real: lock waits and the DNS batches are timed by it.
frozen_clock() {
  local moment
  moment=$(date -d "$1" '+%Y-%m-%d %H:%M:%S') || return 1
  shift
  faketime --exclude-monotonic -f "$moment" "$@"
}

# run NAME CMD...: runs the command, leaving its output in $NAME.out, $NAME.err, status in $STATUS.
run() {
  local name=$1
  shift
  "$@" >"$name.out" 2>"$name.err"
  STATUS=$?
}

# expect_status NAME WANT
expect_status() {
  if [ "$STATUS" -eq "$2" ]; then pass "$1: status $2"; else fail "$1: status $STATUS, wanted $2"; fi
}

# expect_same NAME EXPECTED_FILE ACTUAL_FILE: exact comparison, diff shown on failure.
expect_same() {
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    diff -u "$2" "$3" | head -40
  fi
}

# expect_text NAME EXPECTED ACTUAL_FILE: exact comparison with a text.
expect_text() {
  printf '%s' "$2" >"$1.expected"
  expect_same "$1" "$1.expected" "$3"
}

# expect_eq NAME WANT GOT
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got [$3], wanted [$2]"; fi
}

# expect_grep NAME PATTERN FILE: a fixed string that must occur in FILE.
expect_grep() {
  if grep -qF -- "$2" "$3"; then pass "$1"; else fail "$1: '$2' not in $3"; sed 's/^/    /' "$3" | head -20; fi
}

# expect_no_grep NAME PATTERN FILE
expect_no_grep() {
  if grep -qF -- "$2" "$3"; then fail "$1: '$2' found in $3"; else pass "$1"; fi
}

# listing FILE DIR HOST BYTES...: writes a saved chain listing; DIR "in" lists the hosts as
# destination (incoming rules), anything else as source (outgoing rules).
listing() {
  local file=$1 dir=$2
  shift 2
  {
    echo "Chain vellumtap-traffic-all (1 references)"
    echo "    pkts      bytes target     prot opt in     out     source               destination"
    while (($#)); do
      if [ "$dir" = in ]; then
        printf '      10 %10s            all  --  *      *       0.0.0.0/0            %s\n' "$2" "$1"
      else
        printf '      10 %10s            all  --  *      *       %-20s 0.0.0.0/0\n' "$2" "$1"
      fi
      shift 2
    done
  } >"$file"
}

# newdb FILE: a fresh database made from the shipped schema.
newdb() {
  rm -f "$1"
  sqlite3 "$1" <"$SRC/schema/vellumtap.sql"
}

# finish: the closing line that test runners read, and the suite's status.
finish() {
  echo "$E2E_PASSED passed, $E2E_FAILED failed"
  ((E2E_FAILED == 0))
}
