# The sandbox that the test command, the demo and the benchmarks run Windows
# programs in: a private network namespace, a Wine prefix of their own, an
# Xvfb display, a local test server. Sourced, not run:
#
#   . "$repo/scripts/sandbox.sh"
#   sandbox_isolate CMD [ARG...]   run CMD in a new network namespace (a user
#                                  namespace too when not root); inside it, CMD
#                                  calls sandbox_loopback first
#   sandbox_loopback               brings up the namespace's loopback
#   sandbox_wine RUN               exports WINEPREFIX=RUN/prefix, HOME=RUN/home,
#                                  WINEDEBUG and WINEDLLOVERRIDES for Wine
#   sandbox_prefix [CERT_DIR]      creates that prefix, ready for the launcher
#                                  (fonts, keys, the authority in CERT_DIR)
#   sandbox_display RUN            starts an Xvfb of its own, exports DISPLAY
#   sandbox_server ROOT PORT RUN [SERVER_ARG...]
#                                  serves ROOT on http://127.0.0.1:PORT/ (logs
#                                  in RUN), returns once it listens
#   sandbox_winpath PATH           prints the Windows form of a Linux path (Z:)
#   sandbox_stop                   ends the prefix's wineserver and everything
#                                  sandbox_* started (put it in an EXIT trap)
#
# For the benchmark scripts of bench/:
#   sandbox_help "$@"              prints the script's opening comment and exits
#                                  when its first argument is -h or --help
#   sandbox_positive WHAT VALUE    exits with 2, saying so, unless VALUE is a
#                                  whole number above 0
#   sandbox_bench [--display] TARGET "$@"
#                                  the frame of a Windows benchmark (below)
#
# Every function reports on stderr and returns non-zero when it fails.
# Wine's sockets are opened by its wineserver: a wineserver started outside a
# network namespace cannot reach a server inside it. So a script that uses a
# namespace sets up its prefix inside it, or ends the prefix's server (as
# sandbox_prefix does) before its first Wine call inside.

sandbox_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sandbox_pids=()

sandbox_isolate() {
    local unshare=(unshare -n)
    [ "$(id -u)" -eq 0 ] || unshare=(unshare -r -n)
    "${unshare[@]}" -- "$@"
}

sandbox_loopback() {
    ip link set lo up
}

sandbox_wine() {
    local run=$1
    export WINEPREFIX=$run/prefix HOME=$run/home WINEDEBUG=-all
    # No Mono or Gecko prompts, and no menu entries written into $HOME by a
    # saved shortcut.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    mkdir -p "$HOME"
}

sandbox_prefix() {
    local certs=${1:-}
    : "${WINEPREFIX:?sandbox_wine first}"
    wineboot -i >/dev/null 2>&1
    wineserver -w

    # With Managed=N keys reach the window wherever the pointer is, and a
    # message box closes at once when answered.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

    # "Palatino Linotype" and "Segoe UI" are not on Debian: P052 is
    # metric-compatible with the first, Open Sans the closest to the second.
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp /usr/share/fonts/opentype/urw-base35/P052-Roman.otf \
       /usr/share/fonts/opentype/urw-base35/P052-Bold.otf \
       /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf \
       /usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf \
       /usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf "$fonts/"
    # The title bar's buttons are drawn with Marlett.
    [ ! -f /usr/share/wine/fonts/marlett.ttf ] || cp -L /usr/share/wine/fonts/marlett.ttf "$fonts/"
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Palatino Linotype' /t REG_SZ /d P052 /f \
        >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Open Sans' /f \
        >/dev/null 2>&1

    [ -z "$certs" ] || "$sandbox_repo/tests/wine/trust-ca.sh" "$certs/ca.pem"

    wineserver -k || true
    wineserver -w || true
}

sandbox_display() {
    local run=$1 fd
    # -displayfd: a fixed display number may be taken.
    exec {fd}>"$run/display"
    Xvfb -displayfd "$fd" -nolisten tcp -screen 0 1280x800x24 >"$run/xvfb.log" 2>&1 &
    sandbox_pids+=($!)
    exec {fd}>&-
    for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
    if [ ! -s "$run/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$run/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$run/display")"
}

sandbox_server() {
    local root=$1 port=$2 run=$3
    shift 3
    mkdir -p "$root"
    rm -f "$run/server.ready"
    python3 "$sandbox_repo/tests/server/server.py" --root "$root" --http "$port" \
        --ready "$run/server.ready" "$@" </dev/null >"$run/server.log" 2>&1 &
    sandbox_pids+=($!)
    for _ in $(seq 100); do [ -f "$run/server.ready" ] && return 0; sleep 0.1; done
    echo "the test server did not start:" >&2
    cat "$run/server.log" >&2
    return 1
}

sandbox_winpath() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

sandbox_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    local pid
    for pid in "${sandbox_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    sandbox_pids=()
}

sandbox_help() {
    case "${1:-}" in
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    esac
}

sandbox_positive() {
    [[ $2 =~ ^[1-9][0-9]*$ ]] && return 0
    echo "bench/$(basename "$0"): $1 must be a positive whole number, not '$2'" >&2
    exit 2
}

# sandbox_bench [--display] TARGET "$@": called by a benchmark script with its
# own arguments once it has checked them. The first time (outside), it builds
# TARGET of the cross preset into $SYLVARAN_BUILD/cross (default: build/cross),
# runs the script again with the same arguments in a new network namespace and
# a run folder of its own, removes that folder and exits with the script's
# status. Inside, it returns with the namespace's loopback up, Wine's variables
# set for a fresh prefix (fonts, keys, the test authority trusted), the test
# server serving $bench_run/served on http://127.0.0.1:18080/ and
# https://localhost:18443/ (connections kept alive, as a real update server),
# an empty $bench_run/scratch, with --display an Xvfb of its own, and
# everything ended when the script exits. $bench_bin is the folder of the
# benchmark programs, $bench_run the run folder.
sandbox_bench() {
    local display=0
    [ "${1:-}" != --display ] || { display=1; shift; }
    local target=$1
    shift
    if [ -z "${SANDBOX_BENCH_RUN:-}" ]; then
        local build=${SYLVARAN_BUILD:-$sandbox_repo/build}/cross run status=0
        cmake --preset cross -S "$sandbox_repo" -B "$build" >/dev/null
        cmake --build "$build" --target "$target" >/dev/null
        run=$(mktemp -d /tmp/sylvaran-bench.XXXXXX)
        trap 'rm -rf "$run"' EXIT
        SANDBOX_BENCH_RUN=$run SANDBOX_BENCH_BUILD=$build sandbox_isolate "$0" "$@" || status=$?
        exit $status
    fi
    bench_run=$SANDBOX_BENCH_RUN
    bench_bin=$SANDBOX_BENCH_BUILD/bench
    sandbox_loopback
    sandbox_wine "$bench_run"
    mkdir -p "$bench_run/served" "$bench_run/scratch"
    trap sandbox_stop EXIT
    "$sandbox_repo/tests/server/make-certs.sh" "$bench_run/certs" >/dev/null 2>&1
    sandbox_server "$bench_run/served" 18080 "$bench_run" --lifetime 7200 --https 18443 \
        --cert "$bench_run/certs/server.pem" --key "$bench_run/certs/server.key"
    [ "$display" = 0 ] || sandbox_display "$bench_run"
    echo "== Wine prefix" >&2
    sandbox_prefix "$bench_run/certs"
}
