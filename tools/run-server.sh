#!/bin/sh
# Starts the server TWSPRA in this terminal with its console, on the post office
# of its installation home, creating the post office first when there is none.
#
#   tools/run-server.sh <build dir> [server arguments...]
#
# The installation home is $TW_HOME when set, else <build dir>/server-home.
# Type QUIT at the console (or send SIGTERM) to stop it with the final save;
# Ctrl-C asks for the fast shutdown, which saves too.
set -eu
build=${1:?usage: run-server.sh <build dir> [arguments]}
shift
build=$(cd "$build" && pwd)
server=$build/programs/twspra
maker=$build/programs/twpomake
for program in "$server" "$maker"; do
  if [ ! -x "$program" ]; then
    echo "run-server: $program is not built (./dev build)" >&2
    exit 1
  fi
done
home=${TW_HOME:-$build/server-home}
mkdir -p "$home"
export TW_HOME="$home"
# The maker refuses (4106) when the home already has its post office.
if out=$("$maker" "$home" 2>&1); then
  echo "$out"
else
  case "$out" in
    *"(4106)"*) ;;
    *) echo "$out" >&2; exit 1 ;;
  esac
fi
cd "$home"
exec "$server" "$@"
