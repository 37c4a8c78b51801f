#!/usr/bin/env bash
# The front end of the built binary: usage text, version line and refused values.
source "$(dirname "$0")/lib.sh"

VERSION_LINE='^vellumtap v1\.3\.3 \[(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\]$'

# usage_for PROG: the expected usage text after the version line, examples showing PROG.
usage_for() {
  local line
  while IFS= read -r line; do
    printf '%s\n' "${line//@PROG@/$1}"
  done <"$SRC/tests/cli/usage.golden"
}

# expect_usage NAME PROG: $NAME.out is the version line and the usage text for PROG, status 255.
expect_usage() {
  expect_status "$1" 255
  if head -1 "$1.out" | grep -Eq "$VERSION_LINE"; then pass "$1: version line"; else fail "$1: version line"; fi
  usage_for "$2" >"$1.expected"
  tail -n +2 "$1.out" >"$1.rest"
  expect_same "$1: usage text" "$1.expected" "$1.rest"
}

run no_args "$BIN"
expect_usage no_args "$BIN"

run help "$BIN" --help
expect_usage help "$BIN"

# Nothing of command type 3 runs, and --help wins over --version.
run help_caps "$BIN" flags=commandtype=3 flags=database=never.db --HELP
expect_usage help_caps "$BIN"
run help_and_version "$BIN" --version --helpme
expect_usage help_and_version "$BIN"
if [ -e never.db ]; then fail "help opened the database"; else pass "help opened nothing"; fi

# The examples show the program's name exactly as it was typed.
ln -s "$BIN" vt
run typed_name ./vt --help
expect_usage typed_name ./vt

run version "$BIN" --version
expect_status version 0
if grep -Eq "$VERSION_LINE" version.out && [ "$(wc -l <version.out)" -eq 1 ]; then
  pass "version: one version line"
else
  fail "version: one version line"
fi
run version_with_type "$BIN" flags=commandtype=7 flags=database=never.db --version
expect_status version_with_type 0
expect_same "version_with_type: same line" version.out version_with_type.out

# A reading or a DNS import with nothing after the command type: the version line, the worker's
# call and its usage line with the name as typed on standard output, the refusal on standard
# error, status 1, nothing made.
touch before_alone
while read -r name args; do
  run "$name" ./vt $args
  expect_status "$name" 1
  sed -n 1p "$name.out" | grep -Eq "$VERSION_LINE" && pass "$name: version line" || fail "$name: version line"
  if [ "${args#*8}" != "$args" ]; then
    expect_eq "$name: the worker's lines" "calling mainInsertDnsQueries...
Usage: ./vt 8 DATABASE LOGFILE" "$(tail -n +2 "$name.out")"
    expect_eq "$name: refusal" "vellumtap: command type 8 needs a database: flags=database=FILE" \
      "$(cat "$name.err")"
  else
    expect_eq "$name: the worker's lines" "calling mainInsertLatestStats...
Usage: ./vt 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD" "$(tail -n +2 "$name.out")"
    expect_eq "$name: refusal" "vellumtap: command type 2 needs a database: flags=database=FILE (Usage: ./vt 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD)" \
      "$(cat "$name.err")"
  fi
done <<'EOF'
dns_alone 8
dns_flag_alone flags=commandtype=8
reading_alone 2
reading_flag_alone flags=commandtype=2
EOF
expect_eq "alone: nothing made" "" "$(find . -mindepth 1 -newer before_alone ! -name '*_alone.*')"

# Over-long values are refused before anything is opened or run.
LONG=$(printf 'v%.0s' $(seq 1024))
run long_flag "$BIN" flags=commandtype=7 "flags=database=$LONG.db"
expect_status long_flag 1
expect_grep long_flag "vellumtap: the value of flags=database= is longer than 1023 characters" long_flag.err
expect_no_grep "long_flag: nothing run" "not built yet" long_flag.out
run long_positional "$BIN" 3 20090101 20090102 "$LONG.db"
expect_status long_positional 1
expect_grep long_positional "vellumtap: argument 4 (read as flags=database=) is longer than 1023 characters" long_positional.err
expect_no_grep "long_positional: no report" "Using filter" long_positional.out
run long_purge "$BIN" flags=commandtype=2 flags=database=never.db "flags=purgeoldrecords=$LONG"
expect_status long_purge 1
expect_no_grep "long_purge: import never called" "calling mainInsertLatestStats" long_purge.out

# A date filter that cannot hold YYYYMMDD is refused by the command that reads it.
run short_date "$BIN" flags=commandtype=3 flags=startdate=2009 flags=enddate=today flags=database=never.db
expect_status short_date 1
expect_grep short_date "vellumtap: flags=startdate= needs a date of the form YYYYMMDD" short_date.err
expect_grep short_date "not [2009]" short_date.err
run short_positional "$BIN" 0 20090101 0430
expect_status short_positional 1
expect_grep short_positional "flags=enddate= needs a date of the form YYYYMMDD" short_positional.err
expect_grep short_positional "not [0430]" short_positional.err
if [ -e never.db ] || [ -e "$LONG.db" ]; then fail "a refused run opened a database"; else pass "refused runs opened nothing"; fi

# Dispatch: what main itself prints for each kind of command type (the listings folder is empty).
mkdir empty
run unknown_type frozen_clock '2010-11-26 12:00:00' "$BIN" flags=commandtype=12 flags=logfilepath=empty/
expect_status unknown_type 1
expect_grep "unknown_type: refused" "vellumtap: [12] is no command type" unknown_type.err
if [ -s unknown_type.out ]; then fail "unknown_type: printed something"; else pass "unknown_type: prints nothing"; fi
run type_from_flag_text frozen_clock '2010-11-26 12:00:00' "$BIN" flags=logfilepath=empty/ \
  flags=logfile-incomingprefix=in_ flags=logfile-outgoingprefix=out_
expect_status type_from_flag_text 0
expect_grep "type_from_flag_text: console listings report" "Using filter date-range [20101126] - [20101126]" type_from_flag_text.out
run html_type frozen_clock '2010-11-26 12:00:00' "$BIN" 1 20101101 today empty/ in_ out_
expect_status html_type 0
if head -c 18 html_type.out | grep -qx '            <html>'; then pass "html_type: the report comes first"; else fail "html_type: the report comes first"; fi
expect_no_grep "html_type: no range line" "Using filter" html_type.out

# A purge age that is no positive number purges nothing and says nothing about it; one that is no
# number at all is refused.
sqlite3 aged.db <"$SRC/schema/vellumtap.sql"
for age in 0 "" -5; do
  run "no_purge_$age" "$BIN" 7 flags=database=aged.db "flags=purgeoldrecords=$age"
  expect_status "no_purge_$age" 0
  expect_no_grep "no_purge_$age: no purge" "PURGE" "no_purge_$age.out"
done
run purge_abc "$BIN" 7 flags=database=aged.db flags=purgeoldrecords=abc
expect_status purge_abc 1
expect_grep "purge_abc: refused" "vellumtap: flags=purgeoldrecords= needs a number of days, not [abc]" purge_abc.err

# Misspelt flags are refused with the flag that was meant, before any file is made.
run misspelt "$BIN" flags=commandtype=2 flags=databse=good.db
expect_status misspelt 1
expect_grep misspelt "vellumtap: unknown flag [flags=databse=good.db]; did you mean flags=database=?" misspelt.err
if [ -e good.db ] || [ -e flags=databse=good.db ]; then fail "misspelt: made a file"; else pass "misspelt: made nothing"; fi

# A report from a database that does not exist makes no file and says so.
run no_db "$BIN" 3 20101101 20101102 missing.db
expect_status no_db 1
expect_grep no_db "vellumtap: database [missing.db] does not exist" no_db.err
if [ -e missing.db ]; then fail "no_db: made the file"; else pass "no_db: made nothing"; fi

# A late over-long value once let the get command run and the database be made first.
LONGCMD=$(printf 'x%.0s' $(seq 1100))
run late_long "$BIN" flags=commandtype=2 flags=database=u.db "flags=iptables-get-stats-cmd=touch ran" \
  "flags=iptables-clear-stats-cmd=$LONGCMD"
expect_status late_long 1
if [ -e ran ] || [ -e u.db ]; then fail "late_long: ran or made something"; else pass "late_long: nothing ran or was made"; fi

finish
