# Sourced by the benchmarks: start_rig_servers BUILD starts the rig's FTP servers (bin/rig-servers,
# as the tests start them) and fills, for each server it could start, the name into servers and
# its port, user, password and home into the arrays of those names; rig_pid is the tool's, which
# stops the servers when it gets a signal. A server that could not start is reported and left out;
# none at all ends the benchmark.
declare -A port user password home
servers=()
rig_pid=""
start_rig_servers() {
  coproc RIG { exec "$1/bin/rig-servers"; }
  rig_pid=$RIG_PID
  local name rest kv
  while read -r -u "${RIG[0]}" name rest; do
    [ "$name" = ready ] && break
    case "$rest" in
      none*) echo "$name not available: ${rest#none }" >&2; continue ;;
    esac
    for kv in $rest; do
      case "$kv" in
        port=*) port[$name]=${kv#port=} ;; user=*) user[$name]=${kv#user=} ;;
        password=*) password[$name]=${kv#password=} ;; home=*) home[$name]=${kv#home=} ;;
      esac
    done
    servers+=("$name")
  done
  [ ${#servers[@]} -gt 0 ] || { echo "no FTP server could be started" >&2; exit 1; }
}
