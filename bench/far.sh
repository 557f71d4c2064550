# Shared by the benchmarks that need a far server (sourced, not run): two
# network namespaces joined by vde_switch and wirefilter, which delays both
# directions; a test authority and a certificate for the far server's name,
# which the client's own hosts file maps to the far address.
#
# Root side (outside the namespaces), in this order:
#   far_setup NAME PACKAGE...   checks root, installs the packages, makes the
#                               run folder ($run), the namespaces ($client,
#                               $server), the switch, the certificates and
#                               the hosts file; removes all of it on exit
#   far_serve ROOT              the test server on HTTPS $port in the far
#                               namespace, serving ROOT
#   far_client SCRIPT ARGS...   runs SCRIPT --client ARGS in the client's
#                               namespace with its hosts file
# Client side:
#   far_wire DELAY_MS           (re)starts wirefilter with that one-way delay
#                               and waits for the link
#   lines FILE, sent LOG, now, field NAME TEXT, mib BYTES, ratio A B
name=updates.sylvaran.test  # the far server's name, in the client's hosts file only
near=192.0.2.1              # documentation addresses, reached only inside the two namespaces
far=192.0.2.2
port=18443
pids=()

far_setup() {
    local bench=$1
    shift
    [[ $(id -u) -eq 0 ]] || { echo "$bench: needs root for its network namespaces" >&2; exit 2; }
    local missing=() p
    for p in vde-switch vde-wirefilter openssl iputils-ping "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [[ ${#missing[@]} -gt 0 ]]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    run=$(mktemp -d /tmp/sylvaran-bench.XXXXXX)
    client=sylvaran-near-$$
    server=sylvaran-far-$$
    trap far_cleanup EXIT
    ip netns add "$client"
    ip netns add "$server"
    ip -n "$client" link set lo up
    ip -n "$server" link set lo up

    # The switch holds the client's tap; wirefilter joins it to the server's
    # tap and delays both directions.
    ip netns exec "$client" vde_switch --daemon --hub --tap near0 --sock "$run/switch" \
        --pidfile "$run/switch.pid" </dev/null >"$run/switch.log" 2>&1
    # The daemon makes its tap after it has returned.
    for _ in $(seq 100); do ip -n "$client" link show near0 >/dev/null 2>&1 && break; sleep 0.05; done
    ip -n "$client" addr add "$near/24" dev near0
    ip -n "$client" link set near0 up

    # Certificates: the test authority, and a server certificate for the far name.
    "$repo/tests/server/make-certs.sh" "$run/certs" >/dev/null
    (
        cd "$run/certs"
        openssl req -newkey rsa:2048 -nodes -keyout far.key -out far.csr -subj "/CN=$name" 2>/dev/null
        printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
            "$name" > far.ext
        openssl x509 -req -in far.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out far.pem -days 2 \
            -sha256 -extfile far.ext 2>/dev/null
    )
    printf '127.0.0.1 localhost\n%s %s\n' "$far" "$name" > "$run/hosts"
}

far_cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    [[ -f $run/wire.pid ]] && kill -- "-$(cat "$run/wire.pid")" 2>/dev/null || true
    [[ -f $run/switch.pid ]] && kill "$(cat "$run/switch.pid")" 2>/dev/null || true
    ip netns del "$client" 2>/dev/null || true
    ip netns del "$server" 2>/dev/null || true
    rm -rf "$run"
}

far_serve() {
    ip netns exec "$server" setsid python3 "$repo/tests/server/server.py" --root "$1" --http 0 \
        --https "$port" --cert "$run/certs/far.pem" --key "$run/certs/far.key" --host 0.0.0.0 \
        --lifetime 7200 </dev/null >"$run/server.log" 2>&1 &
    pids+=($!)
}

far_client() {
    local script=$1
    shift
    ip netns exec "$client" unshare -m --propagation private -- \
        env BENCH_RUN="$run" BENCH_BUILD="$build" BENCH_SERVER_NS="$server" BENCH_CLIENT_NS="$client" \
        bash -c 'mount --bind "$BENCH_RUN/hosts" /etc/hosts && exec "$0" --client "$@"' "$script" "$@"
}

far_wire() {
    if [[ -f $run/wire.pid ]]; then
        kill -- "-$(cat "$run/wire.pid")" 2>/dev/null || true
        for _ in $(seq 100); do ip -n "$BENCH_SERVER_NS" link show far0 >/dev/null 2>&1 || break; sleep 0.05; done
    fi
    ip netns exec "$BENCH_SERVER_NS" setsid -f sh -c \
        "echo \$\$ > '$run/wire.pid'; sleep infinity | wirefilter -v '$run/switch:tap://far0' -d $1" \
        </dev/null >"$run/wire.log" 2>&1
    for _ in $(seq 100); do ip -n "$BENCH_SERVER_NS" link show far0 >/dev/null 2>&1 && break; sleep 0.05; done
    ip -n "$BENCH_SERVER_NS" addr add "$far/24" dev far0
    ip -n "$BENCH_SERVER_NS" link set far0 up
    for _ in $(seq 100); do ping -c 1 -W 1 "$far" >/dev/null 2>&1 && break; sleep 0.1; done
}

lines() { [[ -f $1 ]] && wc -l < "$1" || echo 0; }
sent() { [[ -f $1 ]] && awk '{ s += $NF } END { printf "%.0f\n", s }' "$1" || echo 0; }
now() { date +%s.%N; }
field() { sed -n "s/.*$1 \\([0-9.]*\\).*/\\1/p" <<<"$2"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
