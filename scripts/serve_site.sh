#!/usr/bin/env bash
# Serves a directory with nginx on 127.0.0.1 for demos, tests and
# benchmarks.
#   scripts/serve_site.sh start <root-dir> <state-dir> [extra-config]
#       starts nginx in the background and prints the chosen port
#   scripts/serve_site.sh stop <state-dir>
#       stops the nginx started with that state directory (by its pid)
# The extra configuration file, if given, is included inside the server
# block (for redirects and the like).
set -euo pipefail
nginx_bin=${NGINX:-/usr/sbin/nginx}

free_port() {
  for _ in $(seq 1 50); do
    port=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}

case "${1:-}" in
  start)
    root=$(cd "$2" && pwd); state=$3; extra=${4:-}
    mkdir -p "$state"; state=$(cd "$state" && pwd)
    port=$(free_port)
    include=""
    [ -n "$extra" ] && include="include $(cd "$(dirname "$extra")" && pwd)/$(basename "$extra");"
    user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    cat > "$state/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log $state/access.log;
  client_body_temp_path $state/tmp-body;
  proxy_temp_path $state/tmp-proxy;
  fastcgi_temp_path $state/tmp-fastcgi;
  uwsgi_temp_path $state/tmp-uwsgi;
  scgi_temp_path $state/tmp-scgi;
  keepalive_timeout 0;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    root $root;
    $include
  }
}
CONF
    "$nginx_bin" -c "$state/nginx.conf" -p "$state" >"$state/stdout.log" 2>&1 &
    echo $! > "$state/launcher.pid"
    for _ in $(seq 1 100); do
      if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port" > "$state/port"; echo "$port"; exit 0; fi
      sleep 0.05
    done
    echo "nginx did not start; see $state/error.log" >&2
    exit 1
    ;;
  stop)
    state=$2
    if [ -f "$state/launcher.pid" ]; then
      pid=$(cat "$state/launcher.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      rm -f "$state/launcher.pid"
    fi
    ;;
  *) echo "usage: $0 start <root> <state> [extra-config] | stop <state>" >&2; exit 2 ;;
esac
