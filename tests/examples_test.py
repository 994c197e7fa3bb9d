#!/usr/bin/python3
"""The daily jobs of examples/ run as written, with the built program.

    examples_test.py --tarnwell BIN --examples EXAMPLES_DIR

Each tarnwell command of a cron file (examples/cron/) and of a systemd
unit's ExecStart= (examples/systemd/) runs twice on the bundled sample,
its paths moved into a scratch folder (/usr/bin/tarnwell is BIN, the
logs the sample, the state, page and metrics folders scratch ones); each
run must exit 0, or 3 for a command with --alert, which the sample's
new 5xx match on its first run; a --summary file must hold the summary
of what changed, and --summary - write it. A cron job that writes its
summary for cron to mail must have a MAILTO= line before it; a unit's OnFailure= must name a
unit of the folder (a template for an instance). A --follow service,
which runs until it is stopped, is left to its own tests.

Exit status: 0 passed, 1 failed.
"""

import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def cron_commands(path):
    """The commands of a cron file's jobs, and its failures of form."""
    commands, failures, mailto = [], [], False
    with open(path, encoding="utf-8") as f:
        for row in f:
            row = row.strip()
            if not row or row.startswith("#"):
                continue
            if re.match(r"^[A-Z_]+=", row):
                mailto = mailto or row.startswith("MAILTO=")
                continue
            fields = row.split(None, 6)
            if len(fields) < 7:
                failures.append("%s: a job without five times, a user and a command: %s" % (path, row))
                continue
            commands.append(fields[6])
    if any("--summary -" in c for c in commands) and not mailto:
        failures.append("%s: a job writes its summary for cron to mail, with no MAILTO= line before it" % path)
    return commands, failures


def unit_commands(path, units):
    """The tarnwell commands of a unit's ExecStart=, and its failures."""
    text = open(path, encoding="utf-8").read().replace("\\\n", " ")
    commands, failures = [], []
    for line in text.splitlines():
        if line.startswith("OnFailure="):
            for name in line.split("=", 1)[1].split():
                wanted = re.sub(r"@.*\.service$", "@.service", name)
                if wanted not in units:
                    failures.append("%s: OnFailure= names %s, not a unit of the folder" % (path, name))
        # A --follow service runs until it is stopped: its own tests run it.
        if line.startswith("ExecStart=") and "/usr/bin/tarnwell" in line and "--follow" not in line:
            inner = re.search(r"exec (/usr/bin/tarnwell[^']*)'", line)
            commands.append(inner.group(1) if inner else line.split("=", 1)[1])
    return commands, failures


def run(command, tarnwell, sample, work):
    """Runs `command` twice, moved into `work`; the failures."""
    moves = {"/var/lib/tarnwell": work + "/state", "/var/www/html/reports": work + "/page",
             "/var/lib/prometheus/node-exporter": work + "/metrics", "/var/log/nginx": work + "/logs"}
    for folder in moves.values():
        os.makedirs(folder, exist_ok=True)
    shutil.copy(sample, work + "/logs/access.log")
    words = shlex.split(command)
    words[0] = tarnwell
    args = []
    for w in words:
        for old, new in moves.items():
            w = w.replace(old, new)
        args.extend(sorted(glob.glob(w)) if "*" in w else [w])
    failures = []
    alert = "--alert" in words
    for attempt in (1, 2):
        done = subprocess.run(args, capture_output=True, text=True, timeout=60)
        allowed = {0, 3} if alert else {0}
        if attempt == 1 and alert:
            allowed = {3}
        if done.returncode not in allowed:
            failures.append("%s: run %d exited %d: %s" % (command, attempt, done.returncode, done.stderr.strip()))
        if "--summary" in words:
            target = args[args.index("--summary") + 1]
            summary = done.stdout if target == "-" else open(target, encoding="utf-8").read()
            if "New failures:" not in summary or len(summary.splitlines()) > 31:
                failures.append("%s: run %d wrote no summary of what changed: %r" % (command, attempt, summary))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwell", required=True)
    parser.add_argument("--examples", required=True)
    a = parser.parse_args()
    sample = os.path.join(a.examples, "access.log")
    units = set(os.listdir(os.path.join(a.examples, "systemd")))
    failures, commands = [], []
    for path in sorted(glob.glob(os.path.join(a.examples, "cron", "*"))):
        found, wrong = cron_commands(path)
        commands += found
        failures += wrong
    for path in sorted(glob.glob(os.path.join(a.examples, "systemd", "*.service"))):
        found, wrong = unit_commands(path, units)
        commands += found
        failures += wrong
    if len(commands) < 4:
        failures.append("found %d tarnwell commands in the examples, not 4 or more" % len(commands))
    for command in commands:
        with tempfile.TemporaryDirectory() as work:
            failures += run(command, a.tarnwell, sample, work)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
