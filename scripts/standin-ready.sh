# Sourced by the scripts that start the stand-in service: the wait until it listens.

# Whether the pid is a stand-in service's: a pid is used again once its process ended, and an
# ended one (a zombie included) names no command. Only for one started a while ago: a child just
# started may not have become the service yet.
is_standin() { tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -q standin-service; }

# Whether the process runs: it is there and is not a zombie waiting to be reaped.
is_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# await_standin WHO PID PORT LOG: returns once the service PID says in LOG that it listens. A
# service that cannot (its port taken by another one) ends at once: then, or when it does not
# listen within the limit however busy the machine, WHO says why and the wait fails.
await_standin() {
  local who=$1 pid=$2 port=$3 log=$4 limit=$((SECONDS + 300))
  until grep -q "listening on" "$log"; do
    if ! is_running "$pid" || [ "$SECONDS" -ge "$limit" ]; then
      if grep -q "is already taken" "$log"; then
        echo "$who: port $port is already taken by another service (the stand-in of another run, perhaps); end that one, or choose another port with KORIMEL_STANDIN_PORT" >&2
      else
        echo "$who: the stand-in service did not start; its log ($log):" >&2
        cat "$log" >&2
      fi
      return 1
    fi
    sleep 0.1
  done
}
