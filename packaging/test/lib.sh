# shellcheck shell=bash
# Shared by the package checks: ok/fail lines and the closing count. Source it.
PKG_PASSED=0
PKG_FAILED=0

pass() { PKG_PASSED=$((PKG_PASSED + 1)); echo "ok   - $1"; }
fail() { PKG_FAILED=$((PKG_FAILED + 1)); echo "FAIL - $1"; }

# check NAME CMD...: passes when CMD succeeds; shows its output when it fails.
check() {
  local name=$1 output
  shift
  if output=$("$@" 2>&1); then pass "$name"; else fail "$name"; printf '%s\n' "$output" | head -20 | sed 's/^/    /'; fi
}

# same NAME WANT GOT: exact comparison of two texts.
same() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20 | sed 's/^/    /'; fi
}

# field FILE NAME: the value of a control field.
field() { sed -n "s/^$2: //p" "$1"; }

finish() {
  echo "$PKG_PASSED passed, $PKG_FAILED failed"
  ((PKG_FAILED == 0))
}
