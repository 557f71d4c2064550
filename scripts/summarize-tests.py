#!/usr/bin/env python3
"""The end of scripts/test: reads ctest's JUnit files and prints the longest
tests (where a run's time goes), what passed only on its second try, what
failed, and one last line "summary: N passed, M failed".

    scripts/summarize-tests.py SUITE=FIRST.xml[,AGAIN.xml] ...

FIRST is a suite's run, AGAIN (when given) the second try of the tests that
failed in it (ctest --rerun-failed). A suite whose FIRST file is missing or
unreadable (ctest did not run, or did not finish) counts as one failure. A
test that ctest skipped counts as neither. Exit status: 0 when nothing
failed, 1 otherwise.
"""
import sys
import xml.etree.ElementTree as ElementTree


def outcomes(path, durations=None):
    """{test name: "passed" | "failed" | "skipped"} of one JUnit file; each
    test's seconds go into `durations` when given."""
    found = {}
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        if durations is not None:
            durations[case.get("name")] = float(case.get("time") or 0)
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            found[case.get("name")] = "failed"
        elif status == "run":
            found[case.get("name")] = "passed"
        else:
            found[case.get("name")] = "skipped"
    return found


def main(arguments):
    passed, failed, flaky, broken, longest = 0, [], [], [], []
    for argument in arguments:
        suite, _, files = argument.partition("=")
        first, _, again = files.partition(",")
        durations = {}
        try:
            results = outcomes(first, durations)
        except (OSError, ElementTree.ParseError) as problem:
            broken.append(f"{suite} (no results: {problem})")
            continue
        retried = {}
        if again:
            try:
                retried = outcomes(again)
            except (OSError, ElementTree.ParseError):
                retried = {}  # the second try did not run: the first try's failures stand
        longest += [(seconds, f"{suite}/{name}") for name, seconds in durations.items()]
        for name, outcome in results.items():
            if outcome == "failed" and retried.get(name) == "passed":
                flaky.append(f"{suite}/{name}")
                passed += 1
            elif outcome == "failed":
                failed.append(f"{suite}/{name}")
            elif outcome == "passed":
                passed += 1
    print()
    if longest:
        print("longest: " + ", ".join(f"{name} {seconds:.0f} s" for seconds, name in sorted(longest)[::-1][:6]))
    if flaky:
        print("passed only on the second try: " + ", ".join(flaky))
    if failed or broken:
        print("failed: " + ", ".join(failed + broken))
    print(f"summary: {passed} passed, {len(failed) + len(broken)} failed")
    return 1 if failed or broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
