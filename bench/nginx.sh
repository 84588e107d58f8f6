# Sourced by the nginx benchmarks: serves a folder with Debian's nginx on 127.0.0.1.
#
#   start_nginx WORK PORT [LOCATIONS]
#
# serves WORK/www on PORT (one worker, no access log, a connection per request), with WORK for its
# own files, and returns once the port answers; nginx_pid is then its process. LOCATIONS is put
# into the server block as it stands (nginx-light's echo module is loaded for it). The caller
# stops it.
start_nginx() {
    local work=$1 port=$2 locations=${3:-} module=/usr/lib/nginx/modules/ngx_http_echo_module.so
    local load=
    [ -f "$module" ] && load="load_module $module;"
    cat >"$work/nginx.conf" <<CONF
$load
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    keepalive_timeout 0;
    client_body_temp_path $work/tmp;
    types { text/html html; }
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        $locations
    }
}
CONF
    mkdir -p "$work/tmp"
    nginx -p "$work" -c "$work/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nginx did not start on port $port: $(cat "$work/error.log")" >&2
    return 1
}
