#!/usr/bin/env bash
# The update service on a loopback port: nginx serving a site made by neb-publish, over HTTPS with a
# throwaway certificate authority.
#
#   neb-service.sh configure <site> <work> <port>   certificates (once) and nginx.conf in <work>
#   neb-service.sh start <site> <work> <port>       configure, start nginx in the background, wait
#   neb-service.sh stop <work>                      stop the nginx started with that work folder
#
# <work> receives ca.crt (the certificate clients must trust), server.crt/.key, nginx.conf,
# nginx.pid, error.log, access.log (every request with its Accept and User-Agent headers) and
# actions.log (every "logaction" request with its query). Files "<work>/conf.d/*.conf" are included
# in the server block, for site-local extra locations.
# The base URL is https://127.0.0.1:<port>/nebupdate/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

nginx_bin() {
    command -v nginx || { [[ -x /usr/sbin/nginx ]] && echo /usr/sbin/nginx; } || {
        echo "nginx is not installed" >&2
        exit 1
    }
}

make_certificates() {
    local work=$1
    [[ -f $work/ca.crt && -f $work/server.crt && -f $work/server.key ]] && return 0
    # RSA rather than ECDSA: Windows programs under Wine check the chain, and Wine's check of an ECDSA
    # signature fails now and then (when the signature's r or s begins with a zero byte).
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 \
        -subj "/CN=NEB update service test CA" -keyout "$work/ca.key" -out "$work/ca.crt" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
    printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
        "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$work/server.ext"
    openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial \
        -days 30 -extfile "$work/server.ext" -out "$work/server.crt" 2>/dev/null
    rm -f "$work/server.csr" "$work/server.ext" "$work/ca.srl"
}

configure() {
    local site=$1 work=$2 port=$3
    [[ -d $site ]] || { echo "site folder not found: $site" >&2; exit 1; }
    [[ $port =~ ^[0-9]+$ ]] || { echo "port must be a number: $port" >&2; exit 1; }
    [[ $site$work != *[\#\"\\]* ]] || { echo "folder names may not hold #, \" or \\" >&2; exit 1; }
    mkdir -p "$work/tmp" "$work/conf.d"
    site=$(cd "$site" && pwd)
    work=$(cd "$work" && pwd)
    make_certificates "$work"
    sed -e "s#@SITE@#$site#g" -e "s#@WORK@#$work#g" -e "s#@PORT@#$port#g" "$here/nginx.conf.in" >"$work/nginx.conf"
    "$(nginx_bin)" -t -q -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
    echo "$work/nginx.conf"
}

case ${1:-} in
configure)
    [[ $# -eq 4 ]] || { echo "usage: $0 configure <site> <work> <port>" >&2; exit 2; }
    configure "$2" "$3" "$4"
    ;;
start)
    [[ $# -eq 4 ]] || { echo "usage: $0 start <site> <work> <port>" >&2; exit 2; }
    conf=$(configure "$2" "$3" "$4")
    work=$(dirname "$conf")
    "$(nginx_bin)" -p "$work" -e "$work/error.log" -c "$conf"
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$4") 2>/dev/null && { echo "https://127.0.0.1:$4/nebupdate/"; exit 0; }
        sleep 0.05
    done
    echo "nginx did not start; see $work/error.log" >&2
    exit 1
    ;;
stop)
    [[ $# -eq 2 ]] || { echo "usage: $0 stop <work>" >&2; exit 2; }
    [[ -f $2/nginx.pid ]] && kill "$(cat "$2/nginx.pid")" 2>/dev/null || true
    ;;
*)
    echo "usage: $0 configure|start|stop ..." >&2
    exit 2
    ;;
esac
