# SPDX-License-Identifier: MIT
# meta-day: sourced by the guest's driver. Two counters, Tuesday and
# Wednesday; pings before New York's midnight and after it.
nft -f - <<'NFT'
table inet sdday {
	chain out {
		type filter hook output priority 0; policy accept;
		icmp type echo-request meta day "Tuesday" counter
		icmp type echo-request meta day "Wednesday" counter
	}
}
NFT
r nft_rc=$?
counts() {  # counts TAG
  local l
  l=$(nft list table inet sdday 2>/dev/null)
  r "$1_tue=$(printf '%s\n' "$l" | awk '/Tuesday/ {for (i = 1; i <= NF; i++) if ($i == "packets") print $(i + 1)}')"
  r "$1_wed=$(printf '%s\n' "$l" | awk '/Wednesday/ {for (i = 1; i <= NF; i++) if ($i == "packets") print $(i + 1)}')"
}
r ping1_rt="$(date +%s)"
ping -c 3 -i 0.2 -W 1 127.0.0.1 > /dev/null 2>&1
counts day1
while [ "$(date +%s)" -lt "$ARG" ]; do sleep 1; done
r ping2_rt="$(date +%s)"
ping -c 3 -i 0.2 -W 1 127.0.0.1 > /dev/null 2>&1
counts day2
