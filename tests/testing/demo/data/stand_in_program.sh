#!/bin/bash
# Stands in for the desktop program under talpex-demo: reports what it sees
# from inside the demo, then waits for SIGTERM (and ends with 7) or, with
# "exit N", ends at once with N.
#   stand_in_program.sh API_HOST wait | exit N
api_host="$1"
echo "stand-in: pid $$"
for name in XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME TALPEX_RUN_DIR TALPEX_LOG_DIR GSETTINGS_BACKEND \
            DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS SSL_CERT_FILE; do
  echo "stand-in: env $name=${!name}"
done
# An address outside every demo address: no route leads there.
if timeout 3 bash -c 'exec 3<>/dev/tcp/198.18.0.1/443' 2>/dev/null; then
  echo "stand-in: outside dial connected"
else
  echo "stand-in: outside dial failed"
fi
# The backend by its name, through the demo's hosts file.
if timeout 3 bash -c "exec 3<>/dev/tcp/$api_host/443" 2>/dev/null; then
  echo "stand-in: backend reachable"
else
  echo "stand-in: backend unreachable"
fi
if [ "$2" = "exit" ]; then
  echo "stand-in: exits $3"
  exit "$3"
fi
trap 'echo "stand-in: terminated"; exit 7' TERM
echo "stand-in: ready"
while :; do sleep 0.1; done
