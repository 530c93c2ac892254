#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The status report's forms, read back by real parsers and held to the text.

    status_forms_check.py DIR

DIR holds, for each machine of the status table, N.txt (the text report),
N.json, N.prom, N.check and N.meta (the name, --status's exit and the
check's). Each JSON object is parsed with Python's json module and each
row of the text report compared with the keys it comes from; the
Prometheus file and the check's line are parsed and compared with the
JSON. Exit 0, or 1 with a line for each difference.
"""
import datetime
import json
import pathlib
import re
import sys

failures = []


def fail(case, what):
    failures.append(f"{case}: {what}")


def visible(text):
    """The text as the report shows it: control characters, DEL and C1
    controls in octal, byte by byte."""
    out = []
    for ch in text:
        code = ord(ch)
        if code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F:
            out.extend(f"\\{b:03o}" for b in ch.encode())
        else:
            out.append(ch)
    return "".join(out)


def zone(minutes_west):
    """UTC-05:00 (300 minutes west), as the report shows a zone."""
    if minutes_west == 0:
        shown = "UTC"
    else:
        sign = "-" if minutes_west > 0 else "+"
        m = abs(minutes_west)
        shown = f"UTC{sign}{m // 60:02}:{m % 60:02}"
    side = "east" if minutes_west < 0 else "west"
    return f"{shown} ({abs(minutes_west)} minutes {side})"


def utc_words(instant):
    """An instant's object as the report writes it: 2027-03-14 07:00:00 UTC,
    its two keys checked against each other."""
    at = datetime.datetime.strptime(instant["utc"], "%Y-%m-%dT%H:%M:%SZ")
    at = at.replace(tzinfo=datetime.timezone.utc)
    if int(at.timestamp()) != instant["unix"]:
        raise ValueError(f"{instant['utc']} is not {instant['unix']}")
    return at.strftime("%Y-%m-%d %H:%M:%S UTC")


def rows(text):
    """The report's rows: (label, value), labels with their indent."""
    found = []
    for line in text.splitlines():
        m = re.match(r"^( *[^:]+):( *)(.*)$", line)
        if m:
            found.append((m.group(1), m.group(3)))
    return found


def row(table, label):
    values = [v for k, v in table if k == label]
    return values[0] if len(values) == 1 else None


def check_text(case, doc, text, status_exit):
    if doc["exit_status"] != status_exit:
        fail(case, f"exit_status {doc['exit_status']}, --status exits {status_exit}")
    table = rows(text)
    kernel = doc["kernel_zone"]
    want = (zone(kernel["minutes_west"]) if kernel["read"]
            else f"cannot be read: {kernel['error']}")
    if kernel["read"] and kernel["seconds_east"] != -60 * kernel["minutes_west"]:
        fail(case, f"kernel_zone's two offsets disagree: {kernel}")
    should = doc["should_be"]
    origin = visible(should["origin"])
    # The origin's kind as its words begin.
    starts = {"keeper": "corvel-tz --watch, process ",
              "defaults_file": "TZ in /etc/default/corvel: ",
              "router": "/etc/TZ", "system": "the system zone ", "utc": "the system zone UTC ("}
    kind = should["origin_kind"]
    if kind in starts and not should["origin"].startswith(starts[kind]):
        fail(case, f"origin_kind {kind}, origin {should['origin']!r}")
    if kind not in starts and kind != "argument":
        fail(case, f"origin_kind {kind!r} is none of the page's")
    if kind == "argument" and any(should["origin"].startswith(w) for w in starts.values()):
        fail(case, f"origin_kind argument, origin {should['origin']!r}")
    want_rows = {
        "kernel zone": want,
        "should be": (f"{zone(should['minutes_west'])}, from {origin}" if should["known"]
                      else f"cannot tell, from {origin}"),
    }
    state = row(table, "state")
    words = {"right": "right", "wrong": "wrong"}
    if doc["state"] in words:
        want_rows["state"] = words[doc["state"]]
    elif state is None or not state.startswith("cannot tell"):
        fail(case, f"state {doc['state']}, the report says {state}")
    elif not should["known"] and state != f"cannot tell: {visible(should['trouble'])}":
        fail(case, f"trouble {should['trouble']!r}, the report says {state}")
    change = doc["next_change"]
    if change is None:
        want_rows["next change"] = "none ahead" if should["known"] else "cannot tell"
    else:
        after = change["minutes_west"]
        local = datetime.datetime.fromisoformat(change["local"])
        offset = local.utcoffset().total_seconds()
        if offset != change["seconds_east"] or offset != -60 * after:
            fail(case, f"next_change's local time and offsets disagree: {change}")
        if change["unix"] - doc["now"]["unix"] != change["in_seconds"]:
            fail(case, f"next_change's in_seconds is not from now: {change}")
        want_rows["next change"] = (f"{utc_words(change)} ({local:%Y-%m-%d %H:%M:%S} local), "
                                    f"to {zone(after)}")
    last = doc["last_set"]
    path = visible(last["path"] or "")
    want_rows["last set"] = {
        "recorded": lambda: f"{zone(last['minutes_west'] or 0)} at "
                            f"{utc_words(last['at']) if last['at'] else ''} ({path})",
        "hwclock": lambda: "set at boot by hwclock --systz, not Corvel",
        "unreadable": lambda: f"not readable as this user ({path})",
        "damaged": lambda: f"cannot read {path}: {last['error']}",
        "none": lambda: "nothing recorded this boot",
    }[last["state"]]()
    want_rows["kept by"] = kept_by(doc)
    readers = doc["readers"]
    want_rows["  hardware clock"] = {
        "no_adjtime": "UTC (no /etc/adjtime)",
        "utc": "UTC (/etc/adjtime)",
        "local": "local time (/etc/adjtime): the kernel keeps it by the zone",
    }[readers["hardware_clock"]]
    want_rows["  firewall"] = firewall(readers["firewall"])
    want_rows["verdict"] = doc["verdict"]["text"]
    for label, value in want_rows.items():
        got = row(table, label)
        if got != value:
            fail(case, f"row {label!r}: the report says {got!r}, the JSON {value!r}")
    uci = readers["uci_firewall"]
    got = row(table, "  uci firewall")
    if (uci is None) != (got is None) or (
            uci is not None and not got.startswith(
                f"{uci['local_rules']} time rule{'' if uci['local_rules'] == 1 else 's'} "
                f"in local time, {uci['utc_rules']} with utc_time")):
        fail(case, f"uci firewall: the report says {got!r}, the JSON {uci}")
    check_mounts(case, readers, table)
    check_counts(case, doc, readers)


def kept_by(doc):
    keeper = doc["kept_by"]
    parts = ""
    if keeper["systemd"]:
        parts += "corvel.timer, " + (keeper["timer_state"] or "state unknown")
        if keeper["next_change_scheduled"] is not None:
            parts += (", the next change scheduled" if keeper["next_change_scheduled"]
                      else ", the next change not scheduled (systemctl daemon-reload "
                           "schedules it)")
    if keeper["watch_pid"] is not None:
        parts += ("; " if keeper["systemd"] else "")
        parts += f"corvel-tz --watch, process {keeper['watch_pid']}"
        parts += {"procd": ", procd's instance of /etc/init.d/corvel",
                  "init_script": " (/etc/init.d/corvel)", None: ""}[keeper["watch_started_by"]]
    elif not keeper["systemd"]:
        parts += "nothing: no corvel-tz --watch runs"
    if doc["state"] == "wrong" and (keeper["timer_state"] == "active" or keeper["watch_pid"]):
        parts += "; the zone is wrong all the same: see " + (keeper["log"] or "the system log")
    return parts


def firewall(rules):
    if rules["state"] == "not_root":
        return "not read: listing the rules needs root"
    if rules["state"] == "no_listing":
        return "no iptables-save or nft here"
    n = rules["kerneltz_rules"]
    shown = (f"{n} rule{'' if n == 1 else 's'} with --kerneltz, "
             f"{rules['meta_day_rules'] + rules['meta_hour_rules']} with meta day or meta hour")
    if rules["failed"]:
        shown += "; " + ", ".join(f"{p} failed" for p in rules["failed"])
    return shown


def check_mounts(case, readers, table):
    words = {
        "follows": "follows the kernel zone",
        "fat_utc": "not a reader: mounted with tz=UTC",
        "fat_offset": "not a reader: mounted with time_offset=",
        "exfat_sys_tz": "follows the kernel zone (sys_tz) where an entry has no offset of its own",
        "exfat_own_zone": "not a reader: mounted without sys_tz",
    }
    shown = [(k.strip(), v) for k, v in table
             if k.startswith("  ") and k.strip() not in
             ("firewall", "uci firewall", "hardware clock", "FAT, exFAT", "mounts")]
    listed = [(m["type"], f"{visible(m['mount_point'])} ({visible(m['source'])}): "
               f"{words[m['verdict']]}") for m in readers["mounts"]]
    if shown != listed:
        fail(case, f"mounts: the report lists {shown}, the JSON {listed}")
    for m in readers["mounts"]:
        if m["reader"] != (m["verdict"] in ("follows", "exfat_sys_tz")):
            fail(case, f"a mount's reader and verdict disagree: {m}")


def check_counts(case, doc, readers):
    kinds = readers["by_kind"]
    if sum(kinds.values()) != readers["count"]:
        fail(case, f"readers by kind {kinds} do not add up to {readers['count']}")
    if doc["verdict"]["needed"] != (readers["count"] > 0):
        fail(case, f"needed is {doc['verdict']['needed']} with {readers['count']} readers")
    n = readers["count"]
    if n > 0 and not doc["verdict"]["text"].startswith(
            f"needed: {n} reader{'' if n == 1 else 's'} of the kernel zone"):
        fail(case, f"the verdict does not count {n}: {doc['verdict']['text']}")


def check_prometheus(case, doc, prom):
    samples = {}
    for line in prom.splitlines():
        if line.startswith("#"):
            continue
        name, value = line.rsplit(" ", 1)
        samples[name] = int(value)
    want = {
        "corvel_zone_right": 1 if doc["state"] == "right" else 0,
        "corvel_zone_known": 0 if doc["state"] == "cannot_tell" else 1,
    }
    if doc["kernel_zone"]["read"]:
        want["corvel_kernel_zone_offset_seconds"] = doc["kernel_zone"]["seconds_east"]
    if doc["should_be"]["known"]:
        want["corvel_expected_offset_seconds"] = doc["should_be"]["seconds_east"]
    if doc["next_change"] is not None:
        want["corvel_next_change_timestamp_seconds"] = doc["next_change"]["unix"]
    for kind, count in doc["readers"]["by_kind"].items():
        if kind != "firewall" or doc["readers"]["firewall"]["state"] != "not_root":
            want[f'corvel_readers{{kind="{kind}"}}'] = count
    if samples != want:
        fail(case, f"the Prometheus file holds {samples}, the JSON says {want}")


def check_check(case, doc, line, check_exit):
    m = re.fullmatch(r"CORVEL (OK|WARNING|CRITICAL|UNKNOWN) - ([^|]*) \| (.*)\n", line)
    if not m:
        fail(case, f"not a plugin's line: {line!r}")
        return
    state = m.group(1)
    if ["OK", "WARNING", "CRITICAL", "UNKNOWN"].index(state) != check_exit:
        fail(case, f"{state} exits {check_exit}")
    perf = {}
    for item in m.group(3).split(" "):
        pm = re.fullmatch(r"'([a-z_]+)'=(U|-?[0-9]+s;;;-?[0-9]+(;-?[0-9]+)?)", item)
        if not pm:
            fail(case, f"not perfdata: {item!r}")
            continue
        perf[pm.group(1)] = None if pm.group(2) == "U" else int(pm.group(2).split("s")[0])
    change = doc["next_change"]
    want = {
        "kernel_zone_offset": doc["kernel_zone"]["seconds_east"],
        "expected_offset": doc["should_be"]["seconds_east"],
        "next_change_in": change["in_seconds"] if change else None,
    }
    if perf != want:
        fail(case, f"perfdata {perf}, the JSON {want}")
    n = doc["readers"]["count"] if doc["readers"] else 0
    wrong = doc["state"] == "wrong"
    unkept = (doc["state"] == "right" and n > 0 and change is not None
              and not doc["kept_by"]["kept_in_step"])
    expected = ("UNKNOWN" if doc["state"] == "cannot_tell" else
                "CRITICAL" if wrong and n > 0 else
                "WARNING" if wrong or unkept else "OK")
    if state != expected:
        fail(case, f"{state}, where the JSON makes it {expected}")


def main():
    directory = pathlib.Path(sys.argv[1])
    cases = sorted(directory.glob("*.meta"))
    if not cases:
        print(f"no cases in {directory}")
        return 1
    for meta in cases:
        name, status_exit, check_exit = meta.read_text().split("\n")[:3]
        case = f"{meta.stem} ({name})"
        base = meta.with_suffix("")
        try:
            doc = json.loads(base.with_suffix(".json").read_bytes())
        except ValueError as error:
            fail(case, f"the JSON does not parse: {error}")
            continue
        if doc["version"] != 1:
            fail(case, f"version {doc['version']}")
        try:
            check_text(case, doc, base.with_suffix(".txt").read_text(), int(status_exit))
            check_prometheus(case, doc, base.with_suffix(".prom").read_text())
            check_check(case, doc, base.with_suffix(".check").read_text(), int(check_exit))
        except (KeyError, TypeError, ValueError) as error:
            fail(case, f"{type(error).__name__}: {error}")
    for line in failures:
        print(line)
    print(f"{len(cases)} machines, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
