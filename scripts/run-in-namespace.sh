#!/usr/bin/env bash
# Second half of scripts/test, run inside a fresh network namespace: nothing can
# leave the machine, and the test servers listen on its own loopback.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sandbox.sh"
build=$SYLVARAN_BUILD
run=$SYLVARAN_TEST_RUN
only=${SYLVARAN_ONLY:-}
wants() { [ -z "$only" ] || [ "$only" = "$1" ]; }
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8

sandbox_loopback
# A non-loopback address that only this namespace reaches: the test server's far
# side, which plain HTTP must never be led to.
ip addr add 192.0.2.10/32 dev lo

passed=0
failed=0
suite() {  # name build-dir [ctest args]
    local name=$1 dir=$2
    shift 2
    echo "== tests: $name"
    local log=$run/ctest-$name.log
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@" 2>&1 | tee "$log"
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -z "$line" ]; then
        if grep -q 'No tests were found' "$log"; then return; fi
        failed=$((failed + 1))
        return
    fi
    local bad total
    bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

wants native && suite native "$build/native" "$@"
wants fuzz && suite fuzz "$build/fuzz" "$@"

if wants cross; then
    sandbox_wine "$run"
    export SYLVARAN_ARTIFACTS=$build/artifacts
    mkdir -p "$SYLVARAN_ARTIFACTS"
    "$root/tests/server/make-certs.sh" "$run/certs"
    echo "== Wine prefix"
    sandbox_prefix "$run/certs"
    sandbox_display "$run"
    # The first Wine program of the run starts the wineserver and Wine's system
    # programs, and the first window starts the desktop process; they keep that
    # program's output open until the last Wine program ends. Started here with
    # no output of a test, they make no test wait for the others.
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    keeper=$build/cross/tests/wine/keep_desktop.exe
    if [ -f "$keeper" ]; then
        wine "$keeper" "$(winepath -w "$run/desktop.ready")" </dev/null >/dev/null 2>&1 &
        for _ in $(seq 100); do [ -f "$run/desktop.ready" ] && break; sleep 0.1; done
    fi
    # A Win32 or end-to-end test that fails is run once more before it counts
    # as failed: under a loaded machine Wine's process starts and registry
    # reads sometimes come late. ctest's output still names every failed try.
    suite cross "$build/cross" --repeat until-pass:2 "$@"
    sandbox_stop
fi

echo
echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
