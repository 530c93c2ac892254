# The project's own scenarios, sourced by run.sh and run-all.sh: each sets
# the boot clock, the zone or an admin's file, an action script (run in the
# guest by the driver, with its functions) and a checks function (run here,
# with run.sh's get, blk, check, ok ...).
EXTRA_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
EXTRA_SCENARIOS="explain"

extra_scenario() {
  case $1 in
    # What an admin sees: systemctl status corvel.timer names the timer's own
    # file; a zone name pinned in /etc/default/corvel leaves one line that
    # names the value and corvel-tz, and sets nothing.
    explain) CLOCK=2026-07-01T12:00:00; ZONE=America/New_York; KIND=explain; ACTION=script
             ACTION_SCRIPT=$EXTRA_DIR/explain.sh; CHECKS=explain_checks ;;
    *) return 1 ;;
  esac
}

explain_checks() {
  follow_boot
  local loaded lines
  loaded=$(get status_timer_loaded)
  check "systemctl status corvel.timer shows the timer's own unit file (got '$loaded')" \
    "$(ok grep -q '^Loaded: loaded (/lib/systemd/system/corvel.timer;' <<<"$loaded")"
  blk end_JSERVICE | sed 's/^/vm-systemd:   journal: /'
  lines=$(blk end_JSERVICE | grep -F 'TZ=Europe/Berlin')
  check "exactly one corvel.service line names TZ=Europe/Berlin (got $(grep -c . <<<"$lines"))" \
    "$(ok [ "$(grep -c . <<<"$lines")" = 1 ])"
  check "that line says what to write instead: corvel-tz Europe/Berlin" \
    "$(ok grep -qF 'corvel-tz Europe/Berlin prints its value' <<<"$lines")"
  check "corvel did not run with it: no 'TZ is in error' line" \
    "$(blk end_JSERVICE | grep -qF 'corvel: TZ is in error'; [ $? = 1 ]; echo $?)"
  check "the kernel zone is left as it was ($ZB; got $(get pinned_tz))" "$(ok [ "$(get pinned_tz)" = "$ZB" ])"
  check "corvel.service failed with status 2 (got $(svc_result pinned))" \
    "$(ok [ "$(svc_result pinned)" = exit-code/2 ])"
  EXTRA=" loaded_own_file=$(grep -q '/lib/systemd/system/corvel.timer;' <<<"$loaded" && echo yes || echo no)"
}
