#!/usr/bin/env bash
# The report pages in a real browser: headless Chromium, inside a network namespace of its own
# (unshare -n, so it reaches no network), renders the example page, a report by day with its
# chart and a DNS report, with host and website names made to look like markup. The DOM it
# builds must hold the console report's figures as text, the layout must keep the figures
# right-aligned and striped beside a firmware-like style sheet, and a screenshot of each page is
# kept next to the build (browser-test/*.png).
source "$(dirname "$0")/lib.sh"

export TZ=UTC
CHECK="$SRC/tests/e2e/support/check_pages.py"
ARTIFACTS="$(dirname "$BIN")/browser-test"
rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
at() { frozen_clock '2026-03-06 08:00:00' "$@"; }

if ! command -v chromium >/dev/null; then
  fail "chromium is not installed (scripts/setup-deps installs it)"
  finish
  exit
fi

# browse NAME PAGE [HEIGHT]: the DOM Chromium builds from PAGE in NAME.dom, a screenshot of the
# top HEIGHT pixels (make it hold the whole page: headless paints nothing right below the fold
# edge) in the artifacts. Each run has a fresh profile; the namespace has only its loopback.
browse() {
  local name=$1 page=$2 height=${3:-1200} mode
  for mode in dom shot; do
    local out=(--dump-dom)
    [ $mode = shot ] && out=(--screenshot="$ARTIFACTS/$name.png" --window-size=1000,"$height" --hide-scrollbars)
    timeout 120 unshare -n sh -c 'ip link set lo up 2>/dev/null; exec "$@"' browser \
      chromium --headless --no-sandbox --disable-gpu --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$WORK/profile-$name-$mode" "${out[@]}" "file://$page" \
      >"$name.$mode.out" 2>"$name.$mode.err"
  done
  cp "$name.dom.out" "$name.dom"
  if [ -s "$name.dom" ] && [ -s "$ARTIFACTS/$name.png" ]; then
    pass "$name: rendered, screenshot $ARTIFACTS/$name.png"
  else
    fail "$name: chromium rendered nothing"
    tail -n 5 "$name.dom.err" "$name.shot.err"
  fi
}

# check NAME ARGS...: check_pages.py on NAME.dom.
check() {
  local name=$1
  shift
  if python3 "$CHECK" "$@" >"$name.check" 2>&1; then
    pass "$name: DOM and layout"
  else
    fail "$name: DOM and layout"
    head -20 "$name.check"
  fi
}

# page NAME FRAGMENT: the fragment as a router page that also links the shipped style sheet
# (as the README shows), with the test's probe after it.
page() {
  {
    echo '<link rel="stylesheet" href="vellumtap.css">'
    cat "$2"
    printf '<script id="vt-probe-script">%s</script>\n' "$(cat "$SRC/tests/e2e/support/probe.js")"
  } >"$1.html"
}

cp "$SRC/share/vellumtap/vellumtap.css" .
# What a firmware style sheet does to tables: every cell left-aligned on a white ground, its
# own header colours. The report's layout must hold beside it.
cat >tomato.css <<'EOF'
body { font-family: Verdana, sans-serif; background: #f0f0f0; }
table { width: 100%; }
td { text-align: left; background: #ffffff; padding: 2px; }
.bwmg .header td { background: #cfd8e0; }
EOF

# --- The example page, as committed and as scripts/demo makes it ------------------------------

at "$BIN" 0 20260227 20260305 "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=import=example.db >/dev/null
at "$BIN" 3 20260227 20260305 example.db flags=perday flags=units=auto >example.console 2>&1
"$SRC/scripts/example-report" "$BIN" example-fresh.html
expect_same "example page: scripts/demo makes the committed page (run it to refresh)" \
  "$SRC/examples/report.html" example-fresh.html
browse example "$SRC/examples/report.html" 1600
check example bandwidth example.dom example.console --chart

# --- A report by day with its chart, hostile host names -----------------------------------------

# None holds a single quote, so they go into the SQL as they are. Each fits the 19 characters
# of a host slot.
H1='<img src=x>'
H2='<b>bold</b>&amp;'
H3='"><i>q</i>'
at "$BIN" 0 20260301 20260303 "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=import=usage.db >/dev/null
sqlite3 usage.db "INSERT INTO bandwidthusage VALUES
  ('2026-03-02 00:00:00','$H1',1048576,0,''),
  ('2026-03-02 00:00:00','$H2',3221225472,1536,''),
  ('2026-03-03 00:00:00','$H3',0,2048,'');"
REPORT=(flags=startdate=20260301 flags=enddate=20260303 flags=database=usage.db flags=perday
  flags=units=auto "flags=sortby=totalMB DESC")
at "$BIN" 3 "${REPORT[@]}" >perday.console 2>&1
at "$BIN" 4 "${REPORT[@]}" flags=chart >perday.fragment 2>perday.err
page perday perday.fragment
browse perday "$WORK/perday.html" 1300
check perday bandwidth perday.dom perday.console --chart --probe \
  --hostile "$H1" --hostile "$H2" --hostile "$H3"

# --- A report by device with its chart, a hostile device name ----------------------------------

D1='<img src=x onerror=alert(3)>'
sqlite3 usage.db "INSERT INTO bandwidthusage VALUES
  ('2026-03-01 00:00:00','2001:db8::20:a1',2097152,1024,''),
  ('2026-03-02 00:00:00','2001:db8::20:b2',4194304,2048,''),
  ('2026-03-03 00:00:00','other',1048576,512,'');
  INSERT INTO deviceaddresses VALUES ('198.51.100.10','ipv4','00:16:3e:00:00:0a',0,0,0),
    ('2001:db8::20:a1','ipv6','02:00:00:00:01:0a',0,0,0),
    ('2001:db8::20:b2','ipv6','02:00:00:00:01:0a',0,0,0);
  INSERT INTO devices VALUES ('00:16:3e:00:00:0a','$D1',0,0), ('02:00:00:00:01:0a','phone',0,0);"
DEVICES=(flags=startdate=20260301 flags=enddate=20260303 flags=database=usage.db flags=perday
  flags=units=auto flags=by=device)
at "$BIN" 3 "${DEVICES[@]}" >devices.console 2>&1
at "$BIN" 4 "${DEVICES[@]}" flags=chart >devices.fragment 2>devices.err
page devices devices.fragment
browse devices "$WORK/devices.html" 1400
check devices bandwidth devices.dom devices.console --chart --device --probe \
  --hostile "00:16:3e:00:00:0a - $D1" --hostile "02:00:00:00:01:0a (randomised) - phone" \
  --hostile "traffic without a device"

# --- The DNS report, hostile website names ------------------------------------------------------

W1='<script>alert(1)</script>'
W2='"><img src=x onerror=alert(2)>'
W3='a&amp;b<!--'
sqlite3 usage.db "INSERT INTO dnsusage VALUES
  ('2026-03-02 10:15:00','$W1','198.51.100.10','2026-03-02 00:00:00'),
  ('2026-03-02 11:00:00','$W2','198.51.100.11','2026-03-02 00:00:00'),
  ('2026-03-02 12:30:00','$W3','$H1','2026-03-02 00:00:00'),
  ('2026-03-02 13:00:00','portal.example','198.51.100.12','2026-03-02 00:00:00');"
at "$BIN" 9 flags=startdate=20260302 flags=enddate=20260302 flags=database=usage.db >dns.console 2>&1
at "$BIN" 10 flags=startdate=20260302 flags=enddate=20260302 flags=database=usage.db >dns.fragment 2>dns.err
page dns dns.fragment
browse dns "$WORK/dns.html" 600
check dns dns dns.dom dns.console --probe --hostile "$W1" --hostile "$W2" --hostile "$W3" \
  --hostile "$H1"

finish
