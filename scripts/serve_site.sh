#!/usr/bin/env bash
# Serves a directory with nginx on 127.0.0.1 for demos, tests and
# benchmarks.
#   scripts/serve_site.sh start [--tls <cert-file> <key-file>] <root-dir> <state-dir> [extra-config]
#       starts nginx in the background and prints the chosen port; with
#       --tls it speaks HTTPS (HTTP/1.1 only) with that PEM certificate and key
#   scripts/serve_site.sh stop <state-dir>
#       stops the nginx started with that state directory (by its pid)
# The extra configuration file, if given, is included inside the server
# block (for redirects and the like).
set -euo pipefail
nginx_bin=${NGINX:-/usr/sbin/nginx}

# A port below the kernel's range for outgoing and ephemeral ports
# (32768 and up on Linux), so that a loopback test server or a client
# connection elsewhere cannot take it between the check and nginx's bind.
free_port() {
  for _ in $(seq 1 50); do
    port=$(( 20000 + RANDOM % 12000 ))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}

write_config() {
  local state=$1 root=$2 port=$3 include=$4 user_line=$5 tls=$6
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
  keepalive_timeout 15;
  sendfile on;
  server {
    listen 127.0.0.1:$port$tls;
    server_name localhost;
    root $root;
    $include
  }
}
CONF
}

case "${1:-}" in
  start)
    shift
    tls_lines=""
    if [ "${1:-}" = "--tls" ]; then
      cert=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
      key=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
      # No http2 on the listen line: the server speaks HTTP/1.1 only.
      tls_lines=" ssl;
    ssl_certificate $cert;
    ssl_certificate_key $key;
    ssl_session_cache shared:tls:1m"
      shift 3
    fi
    root=$(cd "$1" && pwd); state=$2; extra=${3:-}
    mkdir -p "$state"; state=$(cd "$state" && pwd)
    include=""
    [ -n "$extra" ] && include="include $(cd "$(dirname "$extra")" && pwd)/$(basename "$extra");"
    user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    # Another program may still take the port first: then nginx exits
    # and a new port is tried.
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      write_config "$state" "$root" "$port" "$include" "$user_line" "$tls_lines"
      "$nginx_bin" -c "$state/nginx.conf" -p "$state" >"$state/stdout.log" 2>&1 &
      pid=$!
      echo "$pid" > "$state/launcher.pid"
      for _ in $(seq 1 100); do
        if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port" > "$state/port"; echo "$port"; exit 0; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      rm -f "$state/launcher.pid"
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
  *) echo "usage: $0 start [--tls <cert> <key>] <root> <state> [extra-config] | stop <state>" >&2; exit 2 ;;
esac
