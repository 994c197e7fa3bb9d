#!/usr/bin/env python3
"""Checks the example alerting rules with Prometheus's promtool (Debian's
prometheus): `promtool check rules` on the rules, `promtool test rules` on
their test, whose input series and expected alerts are beside them; and
that every tarnwell_ series the rules and their test name is one that the
program writes, read from the metrics file of a run on a state (a rule on
a misspelt series never fires, and its test on made-up series would pass).

Exit status: 0 passed, 1 failed, 77 skipped (promtool is not installed and
TARNWELL_REQUIRE_PROMETHEUS is not set).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
NAME = re.compile(r"\btarnwell_[a-z0-9_]+")


def names_in(path):
    """The tarnwell_ names of a YAML file's lines, its comments left out."""
    with open(path, encoding="utf-8") as f:
        return {name for row in f if not row.lstrip().startswith("#") for name in NAME.findall(row)}


def written_names(tarnwell, work):
    """The series names of the metrics file of a second run on a state, on a
    log of redirects, failures and a status of each class above 200."""
    log = os.path.join(work, "access.log")
    with open(log, "w") as f:
        for i, status in enumerate((206, 301, 304, 404, 503)):
            f.write('10.0.0.1 - - [22/Dec/2026:10:00:%02d +0000] "GET /u%d HTTP/1.1" %d 5 "-" "probe"\n'
                    % (i, i, status))
    metrics = os.path.join(work, "tarnwell.prom")
    for _ in range(2):
        subprocess.run([tarnwell, "-q", "--history", "-s", os.path.join(work, "state"), "-o", os.path.join(work, "r.html"),
                        "--metrics", metrics, log], check=True, stderr=subprocess.DEVNULL)
    with open(metrics, encoding="utf-8") as f:
        return {row.split("{")[0].split(" ")[0] for row in f if not row.startswith("#")}


def promtool_says(promtool, *args):
    """promtool's complaint, or None when it exits 0."""
    done = subprocess.run([promtool, *args], capture_output=True)
    if done.returncode == 0:
        return None
    return "promtool %s exited %d: %s" % (" ".join(args), done.returncode,
                                          (done.stdout + done.stderr).decode("utf-8", "replace").strip())


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--tarnwell", required=True)
    args.add_argument("--rules", required=True, help="the rules file; its test is NAME.test.yml beside it")
    args = args.parse_args()
    promtool = shutil.which("promtool")
    if promtool is None:
        if os.environ.get("TARNWELL_REQUIRE_PROMETHEUS"):
            print("FAILED: promtool is not installed (Debian: prometheus), and TARNWELL_REQUIRE_PROMETHEUS is set")
            return 1
        print("SKIPPED: promtool is needed (Debian: prometheus)")
        return SKIP

    test = re.sub(r"\.yml$", ".test.yml", args.rules)
    failures = [f for f in (promtool_says(promtool, "check", "rules", args.rules),
                            promtool_says(promtool, "test", "rules", test)) if f]
    with tempfile.TemporaryDirectory() as work:
        written = written_names(args.tarnwell, work)
    for path in (args.rules, test):
        named = names_in(path)
        if not named:
            failures.append("%s names no tarnwell_ series" % path)
        for name in sorted(named - written):
            failures.append("%s names %s, which the program does not write" % (path, name))
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("passed: the rules checked and tested by promtool, on %d series the program writes"
          % len(names_in(args.rules) | names_in(test)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
