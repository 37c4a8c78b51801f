# One pass over saved chain listings, summing each host's byte counters by direction: a plain
# text tool doing the least that a report needs, as a yardstick.
FNR > 2 {
  if ($7 == "0.0.0.0/0") {
    down[$8] += $2
  } else if ($8 == "0.0.0.0/0") {
    up[$7] += $2
  }
}
END {
  for (host in down) {
    printf "%s %.0f %.0f\n", host, down[host], up[host]
  }
}
