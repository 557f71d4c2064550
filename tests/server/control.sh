#!/usr/bin/env bash
# Starts or stops the test server for a test run (the ctest fixture calls it).
# Needs SYLVARAN_TEST_RUN, the run's folder: the server serves
# $SYLVARAN_TEST_RUN/served on 127.0.0.1:18080 (HTTP), localhost:18443 (HTTPS,
# trusted authority) and localhost:18444 (HTTPS, untrusted authority), and on
# 192.0.2.10:18080 (plain HTTP, not loopback) when the test's network namespace
# has that address (scripts/run-in-namespace.sh adds it to its loopback).
set -euo pipefail
run=${SYLVARAN_TEST_RUN:?SYLVARAN_TEST_RUN names the test run folder}
here=$(cd "$(dirname "$0")" && pwd)
pidfile=$run/server.pid

case ${1:-} in
start)
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then exit 0; fi
    [ -f "$run/certs/server.pem" ] || "$here/make-certs.sh" "$run/certs"
    mkdir -p "$run/served"
    rm -f "$run/server.ready"
    setsid python3 "$here/server.py" --root "$run/served" --http 18080 \
        --https 18443 --cert "$run/certs/server.pem" --key "$run/certs/server.key" \
        --untrusted-https 18444 --untrusted-cert "$run/certs/untrusted.pem" \
        --untrusted-key "$run/certs/untrusted.key" --far 192.0.2.10 --ready "$run/server.ready" \
        --lifetime 5400 </dev/null >"$run/server.log" 2>&1 &
    echo $! > "$pidfile"
    for _ in $(seq 100); do
        [ -f "$run/server.ready" ] && exit 0
        sleep 0.1
    done
    echo "test server did not start:" >&2
    cat "$run/server.log" >&2
    exit 1
    ;;
stop)
    if [ -f "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    fi
    ;;
*)
    echo "usage: control.sh start|stop" >&2
    exit 2
    ;;
esac
