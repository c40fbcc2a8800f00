#!/bin/bash
# Runs as root inside the booted root (systemd is PID 1 there, the network
# private): the package's life under systemd, one timed step after another,
# with the packages given as arguments (the build's, then two upgrades that
# each change one line of the unit). Ends at the first failed check, with
# the service's journal and log.
set -euo pipefail
here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=wait_for.sh
. "$here/wait_for.sh"
[ $# -eq 3 ] || { echo "usage: checks.sh PACKAGE UPGRADE-1 UPGRADE-2"; exit 2; }
debs=("$@")
unit=TalpexService.service
socket_unit=TalpexService.socket
user=seat
export DEBIAN_FRONTEND=noninteractive

started=$EPOCHREALTIME
say() { echo "boot: $*"; }
seconds_since() { LC_ALL=C awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
step_start=""
step() { # step NAME: a step begins; the last one is timed
  [ -z "$step_start" ] || say "  ($(seconds_since "$step_start") s)"
  say "$*"
  step_start=$EPOCHREALTIME
}
fail() {
  say "FAILED: $*"
  journalctl -q --no-pager -n 40 -u "$unit" -u "$socket_unit" || true
  tail -n 20 /var/log/talpex/svc_host.log 2>/dev/null || true
  exit 1
}
ok() { say "  ok: $*"; }

show() { systemctl show -p "$1" --value "$unit"; }
main_pid() { show MainPID; }
active() { [ "$(show ActiveState)" = active ]; }
inactive() { [ "$(show ActiveState)" != active ] && [ "$(show ActiveState)" != activating ] && [ "$(show SubState)" != auto-restart ]; }
# How the service is set to start: by its socket.
start_state() {
  local state
  state="$(systemctl is-enabled "$socket_unit" 2>/dev/null)" || true
  echo "${state:-not-found}"
}
# Nothing starts it: the socket does not listen either.
off() { inactive && ! systemctl is-active -q "$socket_unit"; }
# The worker's answer to a status request, as root.
answers() { "$here/worker_request.py" '{"cmd":"status"}' "${1:-10}" | grep -q '"running"'; }
# A command as the seat user in a new session of theirs on seat0, made the
# way a display manager asks pam_systemd for one; its status is the command's.
as_seat() {
  systemd-run -q --wait --pipe -p PAMName=login -p User="$user" -E XDG_SEAT=seat0 -E XDG_SESSION_TYPE=x11 \
    -- "$@" </dev/null
}
seat_request() { as_seat "$here/worker_request.py" "$@"; }
install_package() { # install_package DEB: as an administrator does, from the root's own cache
  apt-get install -y -q --allow-downgrades "$1" >/tmp/apt.log 2>&1 || { tail -n 30 /tmp/apt.log; fail "apt-get install $1"; }
}
# Waits for the service's host to be a new process that answers: $1 the old pid.
back_after() {
  local old="$1" limit="${2:-30}"
  wait_for "$limit" sh -c "pid=\$(systemctl show -p MainPID --value $unit); [ \"\$pid\" != 0 ] && [ \"\$pid\" != $old ]" \
    || fail "the service's host was not started again within $limit s (still $(main_pid))"
  wait_for "$limit" active || fail "the service is $(show ActiveState), not active"
  wait_for "$limit" answers || fail "the new service does not answer on its socket"
}
# The unit's revision line as the running host was started with it.
host_revision() { tr '\0' '\n' </proc/"$(main_pid)"/environ | sed -n 's/^TALPEX_PACKAGE_CHECK=//p'; }
no_failed_since() { # no_failed_since CURSOR: the journal holds no failure of the unit since then
  ! journalctl -q --no-pager --after-cursor="$1" -u "$unit" | grep -E "Failed with result|Start request repeated" >&2
}
cursor() { journalctl -q -n 0 --show-cursor | sed -n 's/^-- cursor: //p'; }

useradd -m "$user"
# Units of root's for the job checks: a start still running, one queued
# after it, and one that nobody but root starts.
cat >/etc/systemd/system/package-check-slow.service <<'UNIT'
[Service]
Type=oneshot
ExecStart=/bin/sleep 600
UNIT
cat >/etc/systemd/system/package-check-after.service <<'UNIT'
[Unit]
After=package-check-slow.service
[Service]
Type=oneshot
ExecStart=/bin/true
UNIT
cat >/etc/systemd/system/package-check-other.service <<'UNIT'
[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/bin/true
UNIT
systemctl daemon-reload

step "install $(basename "${debs[0]}")"
install_package "${debs[0]}"
wait_for 30 answers 3 || fail "the service does not answer on its socket after the install"
[ "$(start_state)" = enabled ] || fail "$socket_unit is $(start_state), not enabled"
[ "$(systemctl is-active "$socket_unit")" = active ] || fail "$socket_unit is not listening"
[ "$(stat -c '%U %a %F' /run/talpex/TalpexService)" = "root 666 socket" ] \
  || fail "the socket is $(stat -c '%U %a %F' /run/talpex/TalpexService)"
[ "$(stat -c '%U %a' /run/talpex)" = "root 755" ] || fail "its folder is $(stat -c '%U %a' /run/talpex)"
ok "$socket_unit listens (root's, 0666, in a folder of root's, 0755) and is enabled; the service answers on it"
seat_request '{"cmd":"status"}' 10 >/dev/null || fail "the seat user gets no answer"
ok "the seat user gets an answer"
# The stand-in core, as a release installs the core: root's, beside the worker.
install -m 0755 "$here/core.py" /usr/libexec/talpex/xray

step "the seat user's first connect after root stopped the service"
systemctl stop "$unit"
inactive || fail "the service did not stop"
begin=$EPOCHREALTIME
seat_request '{"cmd":"status"}' 90 >/dev/null || fail "the seat user's connect did not start the service"
# It may answer a moment before systemd has the host's ready report.
wait_for 10 active || fail "the service answered but is $(show ActiveState)"
ok "started for the seat user, no password asked, answered in $(seconds_since "$begin") s"

step "the seat user is refused everything else"
pid="$(main_pid)"
refused() { # refused WHAT COMMAND...: the seat user's command must fail
  local what="$1"
  shift
  if as_seat "$@" >/dev/null 2>&1; then fail "the seat user was let $what"; fi
}
refused "stop the service" systemctl --no-ask-password stop "$unit"
refused "restart the service" systemctl --no-ask-password restart "$unit"
refused "start another unit" systemctl --no-ask-password start package-check-other.service
refused "start another unit over the bus" busctl --allow-interactive-authorization=no call org.freedesktop.systemd1 \
  /org/freedesktop/systemd1 org.freedesktop.systemd1.Manager StartUnit ss package-check-other.service replace
[ "$(main_pid)" = "$pid" ] || fail "the service's host changed"
[ "$(systemctl is-active package-check-other.service)" != active ] || fail "the other unit runs"
ok "stop, restart and another unit's start (systemctl and StartUnit) refused; the service ran on"
# Root's jobs: a start that runs and one queued after it.
systemctl start --no-block package-check-slow.service package-check-after.service
wait_for 10 sh -c '[ "$(systemctl show -p ActiveState --value package-check-slow.service)" = activating ]' \
  || fail "root's slow unit did not start"
jobs_before="$(systemctl list-jobs --no-legend | awk '{ print $2, $3, $4 }' | sort)"
let_through=()
for mode in flush replace-irreversibly isolate ignore-dependencies ignore-requirements; do
  as_seat busctl --allow-interactive-authorization=no call org.freedesktop.systemd1 /org/freedesktop/systemd1 \
    org.freedesktop.systemd1.Manager StartUnit ss "$unit" "$mode" >/dev/null 2>&1 && let_through+=("StartUnit/$mode")
  as_seat systemctl --no-ask-password --job-mode="$mode" start "$unit" >/dev/null 2>&1 \
    && let_through+=("systemctl/$mode")
done
jobs_after="$(systemctl list-jobs --no-legend | awk '{ print $2, $3, $4 }' | sort)"
if [ ${#let_through[@]} -gt 0 ] || [ "$jobs_after" != "$jobs_before" ]; then
  fail "the seat user's starts let through: ${let_through[*]:-none}; root's jobs before:
$jobs_before
and after:
${jobs_after:-(none)}"
fi
systemctl stop package-check-after.service package-check-slow.service
ok "every job mode refused (flush, replace-irreversibly, isolate, ignore-*); root's queued jobs untouched"

step "SIGKILL of the service's host, then of its worker"
for who in host worker; do
  pid="$(main_pid)"
  if [ "$who" = host ]; then
    victim="$pid"
  else
    victim="$(pgrep -P "$pid" -x TalpexService)" || fail "the host has no worker"
  fi
  begin=$EPOCHREALTIME
  kill -KILL "$victim"
  back_after "$pid" 30
  ok "the $who killed: the service back and answering in $(seconds_since "$begin") s"
done

step "the program as the seat user on a virtual display"
# In a session that stays, as a desktop's: the service keeps a user's tunnel
# up past the end of the user's other sessions (each as_seat) only while the
# program runs in one.
desktop_log=/var/tmp/package-check-desktop.log
systemd-run -q --unit=package-check-desktop -p PAMName=login -p User="$user" -E XDG_SEAT=seat0 \
  -E XDG_SESSION_TYPE=x11 -p StandardOutput=file:"$desktop_log" -p StandardError=inherit -- "$here/program.sh"
desktop_running() { grep -q "^program: running" "$desktop_log"; }
desktop_ended() { ! systemctl is-active -q package-check-desktop.service; }
wait_for 90 sh -c "grep -q '^program: running' $desktop_log || ! systemctl is-active -q package-check-desktop.service"
desktop_running || { cat "$desktop_log"; fail "the program as the seat user"; }
sed 's/^/boot:   /' "$desktop_log"

step "upgrade to $(basename "${debs[1]}") while no tunnel is up"
pid="$(main_pid)"
mark="$(cursor)"
begin=$EPOCHREALTIME
install_package "${debs[1]}"
back_after "$pid" 30
ok "the host restarted from the new files, answering $(seconds_since "$begin") s after the upgrade began"
[[ "$(readlink /proc/"$(main_pid)"/exe)" != *"(deleted)" ]] || fail "the new host runs a deleted program"
[ "$(show NeedDaemonReload)" = no ] || fail "systemd has not loaded the new unit"
systemctl show -p Environment --value "$unit" | grep -q 'TALPEX_PACKAGE_CHECK=2' || fail "the loaded unit is not the new one"
ok "systemd loaded the new unit"
[ "$(host_revision)" = 2 ] || fail "the new host runs under the old unit (revision '$(host_revision)')"
no_failed_since "$mark" || fail "the upgrade's restart was logged as a failure"
ok "the new host runs under the new unit; no failure logged"

step "upgrade to $(basename "${debs[2]}") while the seat user's tunnel is up"
start='{"cmd":"start","config":{"api":{"tag":"api","listen":"127.0.0.1:10085"},"inbounds":[{"tag":"mixed-main","listen":"127.0.0.1","port":10808,"protocol":"mixed"}]}}'
reply="$(seat_request "$start" 90)" || fail "the seat user's start got no reply"
grep -q '"running":true' <<<"$reply" || fail "the seat user's start: $reply"
core="$(pgrep -u "$user" -f 'run -c /run/talpex/worker/')" || fail "no core of the seat user's runs"
ok "the seat user's tunnel is up (core $core)"
pid="$(main_pid)"
mark="$(cursor)"
install_package "${debs[2]}"
# The host looks for the tunnel's end every 2 s: two looks pass here.
sleep 5
[ "$(main_pid)" = "$pid" ] || fail "the host restarted while the tunnel was up"
kill -0 "$core" || fail "the core ended with the upgrade"
seat_request '{"cmd":"status"}' 10 | grep -q '"running":true' || fail "the worker no longer reports the tunnel"
ok "the tunnel stayed up and the host ran on"
begin=$EPOCHREALTIME
seat_request '{"cmd":"stop"}' 30 | grep -q '"running":false' || fail "the seat user's stop"
back_after "$pid" 30
ok "the tunnel stopped: the host restarted from the new files $(seconds_since "$begin") s after"
[ "$(host_revision)" = 3 ] || fail "the new host runs under the old unit (revision '$(host_revision)')"
no_failed_since "$mark" || fail "the upgrade's restart was logged as a failure"
ok "the new host runs under the new unit; no failure logged"

step "what a core started ends with it"
escape='{"cmd":"start","config":{"package_check":"escape","api":{"tag":"api","listen":"127.0.0.1:10085"}}}'
seat_request "$escape" 90 | grep -q '"running":true' || fail "the seat user's start"
core="$(pgrep -u "$user" -f 'run -c /run/talpex/worker/' | head -n 1)"
log="/var/log/talpex/xray-$(id -u "$user").log"
wait_for 10 grep -q "escaped pid" "$log" || fail "the stand-in core wrote no escaped pid"
escaped="$(sed -n 's/^escaped pid //p' "$log" | tail -n 1)"
[ "$(cat /proc/"$core"/cgroup)" != "$(cat /proc/"$(main_pid)"/cgroup)" ] || fail "the core shares the host's cgroup"
seat_request '{"cmd":"stop"}' 30 | grep -q '"running":false' || fail "the seat user's stop"
wait_for 10 sh -c "! kill -0 $escaped" || { kill -KILL "$escaped"; fail "a process the core started outlived it"; }
hierarchy="$(journalctl -q --no-pager -u "$unit" | sed -n 's/.*each core runs in a cgroup of its own below .* (\(.*\))$/\1/p' | tail -n 1)"
[ -n "$hierarchy" ] || fail "the worker did not say it manages a cgroup: $(journalctl -q --no-pager -u "$unit" | grep -m1 'no cgroup to manage')"
ok "the core ran in a cgroup of its own ($hierarchy); the process it started in a session of its own ended with it"

step "remove"
desktop_ended && { cat "$desktop_log"; fail "the seat user's program ended"; }
systemctl stop package-check-desktop.service
apt-get remove -y -q talpex >/tmp/apt.log 2>&1 || { tail -n 30 /tmp/apt.log; fail "apt-get remove"; }
[ "$(show LoadState)" = not-found ] || fail "systemd still has the unit ($(show LoadState))"
[ ! -e /run/talpex/TalpexService ] || fail "the socket is still there"
pgrep -x svc_host >/dev/null && fail "svc_host still runs"
[ "$(systemctl show -p LoadState --value "$socket_unit")" = not-found ] || fail "systemd still has $socket_unit"
ok "stopped, the unit gone, nothing listens"

step "reinstall $(basename "${debs[0]}")"
install_package "${debs[0]}"
wait_for 30 answers 3 || fail "the reinstalled service does not answer"
[ "$(start_state)" = enabled ] || fail "$socket_unit is $(start_state) after the reinstall"
ok "enabled and answering again"

step "an administrator turns the service off, then upgrades"
systemctl disable --now "$socket_unit" "$unit" >/dev/null 2>&1
off || fail "the service did not stop"
if seat_request '{"cmd":"status"}' 10 >/dev/null 2>&1; then fail "the seat user's connect reached a service turned off"; fi
off || fail "the seat user's connect started a service turned off"
ok "the seat user's connect is refused and starts nothing"
# What the program's start step reads to tell the user the service is turned
# off, read as the seat user over the system bus.
seen_by_seat() { # seen_by_seat UNIT PROPERTY: the value, unquoted
  as_seat busctl get-property org.freedesktop.systemd1 "/org/freedesktop/systemd1/unit/$(unit_path "$1")" \
    org.freedesktop.systemd1.Unit "$2" | sed 's/^s "\(.*\)"$/\1/'
}
unit_path() { echo "${1//./_2e}"; }
[ "$(seen_by_seat "$socket_unit" UnitFileState) $(seen_by_seat "$socket_unit" ActiveState)" = "disabled inactive" ] \
  || fail "the seat user sees $socket_unit as $(seen_by_seat "$socket_unit" UnitFileState) $(seen_by_seat "$socket_unit" ActiveState)"
ok "the seat user reads $socket_unit as disabled and inactive, which the program tells as turned off"
install_package "${debs[1]}"
[ "$(start_state)" = disabled ] || fail "the upgrade left $socket_unit $(start_state)"
off || fail "the upgrade started a disabled service"
ok "disabled and stopped after the upgrade"
systemctl mask "$socket_unit" "$unit" >/dev/null 2>&1
install_package "${debs[2]}"
[ "$(start_state)" = masked ] || fail "the upgrade left $socket_unit $(start_state)"
off || fail "the upgrade started a masked service"
[ "$(seen_by_seat "$unit" LoadState)" = masked ] || fail "the seat user sees $unit as $(seen_by_seat "$unit" LoadState)"
ok "masked and stopped after the upgrade; the seat user reads $unit as masked"
systemctl unmask "$socket_unit" "$unit" >/dev/null 2>&1

step "purge"
files="$(dpkg-query -L talpex | while read -r f; do [ -d "$f" ] || echo "$f"; done)"
rm -f /usr/libexec/talpex/xray
apt-get purge -y -q talpex >/tmp/apt.log 2>&1 || { tail -n 30 /tmp/apt.log; fail "apt-get purge"; }
left="$(while read -r f; do [ ! -e "$f" ] || echo "$f"; done <<<"$files")"
[ -z "$left" ] || fail "files of the package left: $left"
for d in /usr/libexec/talpex /usr/lib/talpex /var/log/talpex /run/talpex /usr/share/doc/talpex; do
  [ ! -e "$d" ] || fail "$d is left"
done
left="$(find /etc/systemd /var/lib/systemd -name '*Talpex*' 2>/dev/null)"
[ -z "$left" ] || fail "links or state of the unit left: $left"
[ "$(show LoadState)" = not-found ] || fail "systemd still has the unit"
ok "nothing of the package, its unit or its logs is left"

step "done"
say "every check passed in $(seconds_since "$started") s"
