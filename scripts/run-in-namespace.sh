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

# Each suite leaves ctest's JUnit report in $results: NAME.xml, and for the
# Windows tests NAME-again.xml, the second try of those that failed.
results=$build/test-results
mkdir -p "$results"
reports=()
suite() {  # name build-dir retry(0|1) [ctest args]
    local name=$1 dir=$2 retry=$3
    shift 3
    echo "== tests: $name"
    local first=$results/$name.xml again=$results/$name-again.xml started=$SECONDS
    rm -f "$first" "$again"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 --output-junit "$first" "$@" 2>&1 |
        tee "$run/ctest-$name.log"
    if [ "$retry" = 1 ] && [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ] &&
        grep -q 'status="fail"' "$first" 2>/dev/null; then
        echo "== tests: $name, second try of the failed ones"
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 --rerun-failed \
            --output-junit "$again" "$@" 2>&1 | tee "$run/ctest-$name-again.log"
        reports+=("$name=$first,$again")
    else
        reports+=("$name=$first")
    fi
    echo "== tests: $name: $((SECONDS - started)) s"
}

wants native && suite native "$build/native" 0 "$@"
wants fuzz && suite fuzz "$build/fuzz" 0 "$@"

if wants cross; then
    sandbox_wine "$run"
    export SYLVARAN_ARTIFACTS=$build/artifacts
    mkdir -p "$SYLVARAN_ARTIFACTS"
    "$root/tests/server/make-certs.sh" "$run/certs"
    echo "== Wine prefix"
    started=$SECONDS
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
    echo "== Wine prefix: $((SECONDS - started)) s"
    # A Win32 or end-to-end test that fails is run once more, after the
    # others, before it counts as failed: under a loaded machine Wine's process
    # starts and registry reads sometimes come late. The summary names every
    # test that passed only on its second try.
    suite cross "$build/cross" 1 "$@"
    sandbox_stop
fi

python3 "$root/scripts/summarize-tests.py" "${reports[@]}"
