#!/bin/bash
# Stands in for the desktop program under talpex-demo: reports its pid and
# environment, then waits for SIGTERM (and ends with 7) or, with "exit N",
# ends at once with N.
#   stand_in_program.sh wait | exit N
echo "stand-in: pid $$"
for name in XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME TALPEX_RUN_DIR TALPEX_LOG_DIR GSETTINGS_BACKEND \
            DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS SSL_CERT_FILE; do
  echo "stand-in: env $name=${!name}"
done
if [ "$1" = "exit" ]; then
  echo "stand-in: exits $2"
  exit "$2"
fi
trap 'echo "stand-in: terminated"; exit 7' TERM
echo "stand-in: ready"
while :; do sleep 0.1; done
