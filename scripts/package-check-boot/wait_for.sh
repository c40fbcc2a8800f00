# shellcheck shell=bash
# Sourced by the boot step's scripts.
# wait_for SECONDS COMMAND...: polls the command every 0.1 s until it
# succeeds; fails once SECONDS have passed.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}
