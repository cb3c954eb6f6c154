"""Counts the test cases of a whole run and prints the closing line.

usage: summarize.py BUILD_TREE...

Each tree holds ctest's own JUnit file (ctest-junit.xml) and, in reports/, the
report of every test that writes one (GoogleTest, pytest). A test counts its
cases from its report; a test without one counts as one case. A test that ctest
saw fail counts at least one failure even when its report shows none (a crash
or a sanitizer finding after the report was written, a timeout).

The output of each failed test is written to failed/<name>.log in its tree,
and the summary names it beside the test's report and its folder pytest-<name> (the
files its cases made), which stay until the next run, and then each failed
case with the first lines of what it said, so that a log of the run alone
tells what failed.
"""
import os
import sys
import xml.etree.ElementTree as ET


def case_counts(report_path):
    """(passed, failed, skipped) of one JUnit report, or None when unreadable."""
    try:
        root = ET.parse(report_path).getroot()
    except (OSError, ET.ParseError):
        return None
    passed = failed = skipped = 0
    for case in root.iter("testcase"):
        children = {child.tag for child in case}
        if children & {"failure", "error"}:
            failed += 1
        elif "skipped" in children or case.get("result") == "skipped" or case.get("status") == "notrun":
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def failed_cases(report_path, most=10, lines=3):
    """A line for each failed case of a report (the first `most`), then the
    first `lines` lines of what it said: pytest's "E" lines, or the message."""
    try:
        root = ET.parse(report_path).getroot()
    except (OSError, ET.ParseError):
        return []
    out, failed = [], 0
    for case in root.iter("testcase"):
        failure = case.find("failure")
        if failure is None:
            failure = case.find("error")
        if failure is None:
            continue
        failed += 1
        if failed > most:
            continue
        out.append(f"  case {case.get('name')}")
        text = (failure.text or "").splitlines()
        said = [line for line in text if line.startswith("E ")] or (failure.get("message") or "").splitlines() or text
        out.extend(f"    {line.rstrip()[:160]}" for line in said[:lines])
    if failed > most:
        out.append(f"  and {failed - most} more failed cases")
    return out


def keep_failure(tree, name, test):
    """Writes the output ctest kept of a failed test to a file; the paths of
    what is left of it."""
    folder = os.path.join(tree, "failed")
    os.makedirs(folder, exist_ok=True)
    log = os.path.join(folder, f"{name}.log")
    with open(log, "w", encoding="utf-8") as out:
        out.write(test.findtext("system-out") or "")
    kept = [log]
    for path in (os.path.join(tree, "reports", f"{name}.xml"), os.path.join(tree, f"pytest-{name}")):
        if os.path.exists(path):
            kept.append(path)
    return kept


def main():
    total_passed = total_failed = total_skipped = 0
    failures = []
    for tree in sys.argv[1:]:
        ctest_path = os.path.join(tree, "ctest-junit.xml")
        try:
            tests = ET.parse(ctest_path).getroot().iter("testcase")
        except (OSError, ET.ParseError):
            failures.append(f"{tree}: no test results (ctest did not run)")
            total_failed += 1
            continue
        for test in tests:
            name = test.get("name")
            ctest_failed = test.get("status") == "fail" or test.find("failure") is not None
            if test.get("status") == "disabled":
                total_skipped += 1
                continue
            # A test that did not run (its fixture failed, say) is a failure.
            ctest_failed = ctest_failed or test.get("status") == "notrun"
            counts = case_counts(os.path.join(tree, "reports", f"{name}.xml"))
            passed, failed, skipped = counts if counts else ((0, 1, 0) if ctest_failed else (1, 0, 0))
            if ctest_failed and failed == 0:
                failed = 1
            if failed:
                failures.append(f"{os.path.basename(tree)}: {name}")
                failures.extend(f"  {path}" for path in keep_failure(tree, name, test))
                failures.extend(failed_cases(os.path.join(tree, "reports", f"{name}.xml")))
            total_passed += passed
            total_failed += failed
            total_skipped += skipped
    if failures:
        print("Failed:")
        for failure in failures:
            print(f"  {failure}")
    if total_passed + total_failed == 0:
        total_failed = 1
        print("No test ran.")
    line = f"{total_passed} passed, {total_failed} failed"
    if total_skipped:
        line += f", {total_skipped} skipped"
    print(line)
    return 1 if total_failed else 0


if __name__ == "__main__":
    sys.exit(main())
