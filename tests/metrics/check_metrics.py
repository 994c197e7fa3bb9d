#!/usr/bin/env python3
"""Runs tarnwell with --metrics on logs of known statuses, hosts and
patterns, and reads each metrics file back: with prometheus_client's
parser (Debian's python3-prometheus-client), which refuses what the text
exposition format does not allow, then checks the values (one series per
status, class and table, none per URL, this run's and all runs' figures,
failures apart from the other statuses above 200, so that a log of
redirects only has no failure above 0, a label of its own for each host
and pattern, whatever their bytes); or, with
--reader promtool, lints each file with `promtool check metrics` (Debian's
prometheus). In both, every line must be of the format and no series may
come twice, which a textfile collector refuses and promtool lets pass.

Exit status: 0 passed, 1 failed, 77 skipped (the reader is not installed
and TARNWELL_REQUIRE_PROMETHEUS is not set).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def line(status, url, second=0):
    return ('10.0.0.1 - - [22/Dec/2026:10:00:%02d +0000] "GET %s HTTP/1.1" %d 5 "-" "probe"\n'
            % (second % 60, url, status))


# A metric name and a label name as the format has them.
SAMPLE = re.compile(r'([a-zA-Z_:][a-zA-Z0-9_:]*(?:\{[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n\x00-\x1f\x7f]|\\[\\"n])*"\})?)'
                    r' [0-9.e+-]+')


def check_lines(text):
    """Every line is a comment or a sample, and no series comes twice: the
    writer spells a series one way, so two of one text are one series."""
    seen = set()
    for number, row in enumerate(text.splitlines(), 1):
        if row.startswith("# HELP ") or row.startswith("# TYPE "):
            continue
        sample = SAMPLE.fullmatch(row)
        if not sample:
            raise ValueError("line %d is not of the format: %r" % (number, row))
        if sample.group(1) in seen:
            raise ValueError("line %d repeats the series %r" % (number, sample.group(1)))
        seen.add(sample.group(1))


def read_metrics(path, parser):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    check_lines(text)
    samples = {}
    for family in parser.text_string_to_metric_families(text):
        for sample in family.samples:
            key = (sample.name, tuple(sorted(sample.labels.items())))
            if key in samples:
                raise ValueError("the series %r comes twice" % (key,))
            samples[key] = sample.value
    return samples


def lint_with_promtool(path, promtool):
    """promtool's complaint about the file, or None."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        check_lines(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return str(e)
    done = subprocess.run([promtool, "check", "metrics"], input=data, capture_output=True)
    if done.returncode != 0:
        return "promtool check metrics exited %d: %s" % (
            done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace").strip())
    return None


def write_lines(path, lines):
    """Lines of text or bytes; a text's surrogate escapes are written as the
    bytes they stand for (not UTF-8, as a log may hold)."""
    with open(path, "wb") as f:
        for row in lines:
            f.write(row if isinstance(row, bytes) else row.encode("utf-8", "surrogateescape"))


def make_files(tarnwell, work):
    """The metrics files of the runs, by name: two runs on one state (the
    second on a log grown since the first), a run by host on host names of
    raw bytes, and one of two patterns that differ in a byte only."""
    log = os.path.join(work, "access.log")
    write_lines(log, [line(404, "/a")] * 3 + [line(500, "/b")] * 2 + [line(200, "/ok")] * 4 + ["junk\n"])
    files = {name: os.path.join(work, name + ".prom")
             for name in ("first", "second", "hosts", "patterns", "redirects", "failures")}
    base = [tarnwell, "-q", "-s", os.path.join(work, "state"), "-o", os.path.join(work, "r.html"),
            "--metrics", files["first"], "-f", '/a"\\x*']
    subprocess.run(base + [log], check=True, stderr=subprocess.DEVNULL)
    with open(log, "a") as f:
        f.write(line(404, "/a", 1) + line(503, "/c", 2))
    base[base.index(files["first"])] = files["second"]
    subprocess.run(base + [log], check=True, stderr=subprocess.DEVNULL)

    hostile = os.path.join(work, "hosts.log")
    write_lines(hostile, [host + b" " + line(404, "/h").encode() for host in HOSTS])
    subprocess.run([tarnwell, "-q", "--no-state", "-o", os.path.join(work, "h.html"), "--by-vhost",
                    "--metrics", files["hosts"], hostile], check=True, stderr=subprocess.DEVNULL)

    urls = os.path.join(work, "urls.log")
    write_lines(urls, [line(404, "/p\udcffa"), line(404, "/p\udcfeb"), line(404, "/p\udcfec")])
    subprocess.run([tarnwell.encode(), b"-q", b"--no-state", b"-o", os.path.join(work, "p.html").encode(),
                    b"--metrics", files["patterns"].encode()] + [arg for p in PATTERNS for arg in (b"-f", p)]
                   + [urls.encode()], check=True, stderr=subprocess.DEVNULL)

    # Redirects and not modified only, then a 5xx among them, on a state of
    # their own.
    for name, statuses in (("redirects", REDIRECTS), ("failures", REDIRECTS + [503])):
        log = os.path.join(work, name + ".log")
        write_lines(log, [line(status, "/r%d" % i, i) for i, status in enumerate(statuses)])
        subprocess.run([tarnwell, "-q", "-s", os.path.join(work, name + ".state"), "-o",
                        os.path.join(work, name + ".html"), "--metrics", files[name], log],
                       check=True, stderr=subprocess.DEVNULL)
    return files


REDIRECTS = [301, 304, 304, 302, 304]
# The series that count failures (4xx, 5xx), each with the labels it has.
FAILURE_SERIES = [("tarnwell_run_failure_hits", {}), ("tarnwell_failure_hits_total", {}),
                  ("tarnwell_run_hits", {"class": "4xx"}), ("tarnwell_run_hits", {"class": "5xx"}),
                  ("tarnwell_hits_total", {"class": "4xx"}), ("tarnwell_hits_total", {"class": "5xx"})]


# Host names are raw bytes from the log: control bytes and bytes that are
# not UTF-8 must not reach the file, which a strict reader decodes, and two
# that differ in such a byte only must not become one label. With the
# label each gets.
HOSTS = [b"bad\xffbyte.example", b"esc\x1b[31m.example", b"del\x7f.example", b"caf\xc3\xa9.example",
         b"cut\xe2\x82.example", b"twin\xff.example", b"twin\xfe.example", b"twin\xfe.example",
         b"back\\xff.example"]
HOST_LABELS = {"Host bad\\xffbyte.example": 1, "Host esc\\x1b[31m.example": 1, "Host del\\x7f.example": 1,
               "Host caf\u00e9.example": 1, "Host cut\\xe2\\x82.example": 1, "Host twin\\xff.example": 1,
               "Host twin\\xfe.example": 2, "Host back\\\\xff.example": 1}
PATTERNS = [b"/p\xff*", b"/p\xfe*"]
PATTERN_LABELS = {"URLs matching /p\\xff*": 1, "URLs matching /p\\xfe*": 2}


def find_reader(name):
    """The reader's parser module or promtool's path; None if it is missing."""
    if name == "promtool":
        return shutil.which("promtool")
    try:
        from prometheus_client import parser
    except ImportError:
        return None
    return parser


def lint_all(files, promtool):
    failures = []
    for name, path in sorted(files.items()):
        complaint = lint_with_promtool(path, promtool)
        if complaint:
            failures.append("%s: %s" % (name, complaint))
    return failures


def read_all(files, parser):
    samples, failures = {}, []
    for name, path in files.items():
        try:
            samples[name] = read_metrics(path, parser)
        except (UnicodeDecodeError, ValueError) as e:
            samples[name] = {}
            failures.append("%s: the metrics file is not of the format: %s" % (name, e))
    return samples, failures


def check_values(samples):
    failures = []

    def expect(when, name, labels, value):
        got = samples[when].get((name, tuple(sorted(labels.items()))))
        if got != value:
            failures.append("%s: %s%r is %r, not %r" % (when, name, labels, got, value))

    first, second = samples["first"], samples["second"]
    for when, failures_seen, fives in (("first", 5, 2), ("second", 2, 1)):
        expect(when, "tarnwell_run_failure_hits", {}, failures_seen)
        expect(when, "tarnwell_run_hits", {"class": "5xx"}, fives)
        expect(when, "tarnwell_run_hits", {"class": "3xx"}, 0)
        expect(when, "tarnwell_run_hits_above_200", {}, failures_seen)
    expect("second", "tarnwell_failure_hits_total", {}, 7)
    expect("second", "tarnwell_hits_total", {"class": "4xx"}, 4)
    expect("second", "tarnwell_hits_above_200_total", {}, 7)
    # Redirects are counted above 200, and no failure series rises with them.
    for name, labels in FAILURE_SERIES:
        expect("redirects", name, labels, 0)
    for name in ("tarnwell_run_hits_above_200", "tarnwell_hits_above_200_total"):
        expect("redirects", name, {}, len(REDIRECTS))
        expect("failures", name, {}, len(REDIRECTS) + 1)
    for name, labels in FAILURE_SERIES:
        expect("failures", name, labels, 0 if labels.get("class") == "4xx" else 1)
    expect("first", "tarnwell_run_error_hits", {"status": "404"}, 3)
    expect("first", "tarnwell_run_error_hits", {"status": "500"}, 2)
    expect("first", "tarnwell_run_lines_read", {}, 10)
    expect("first", "tarnwell_run_requests", {}, 9)
    expect("first", "tarnwell_run_lines_skipped", {}, 1)
    expect("first", "tarnwell_error_hits_total", {"status": "404"}, 3)
    expect("first", "tarnwell_table_error_hits", {"table": "All requests"}, 5)
    expect("first", "tarnwell_table_rows", {"table": "All requests"}, 2)
    # The pattern's backslash is doubled in the label, as one of a byte's
    # "\xHH" is not.
    expect("first", "tarnwell_table_error_hits", {"table": 'URLs matching /a"\\\\x*'}, 0)
    expect("second", "tarnwell_run_error_hits", {"status": "404"}, 1)
    expect("second", "tarnwell_run_error_hits", {"status": "503"}, 1)
    expect("second", "tarnwell_error_hits_total", {"status": "404"}, 4)
    expect("second", "tarnwell_error_hits_total", {"status": "500"}, 2)
    # 500 had hits only in the first run: its run series reads 0, not gone.
    expect("second", "tarnwell_run_error_hits", {"status": "500"}, 0)
    expect("first", "tarnwell_requests_total", {}, 9)
    expect("second", "tarnwell_requests_total", {}, 11)
    expect("second", "tarnwell_lines_read_total", {}, 12)
    expect("second", "tarnwell_table_error_hits", {"table": "All requests"}, 7)
    expect("second", "tarnwell_table_rows", {"table": "All requests"}, 3)
    if not second.get(("tarnwell_run_duration_seconds", ())) or second[("tarnwell_run_duration_seconds", ())] <= 0:
        failures.append("no run duration")
    if any("url" in dict(labels) for _, labels in second):
        failures.append("a series per URL")
    for when, labels in (("hosts", HOST_LABELS), ("patterns", PATTERN_LABELS)):
        for label, hits in labels.items():
            expect(when, "tarnwell_table_error_hits", {"table": label}, hits)
        tables = [dict(l)["table"] for n, l in samples[when] if n == "tarnwell_table_error_hits"]
        if sorted(tables) != sorted(["All requests", "Failures (4xx, 5xx)"] + list(labels)):
            failures.append("%s: the tables' labels are %r, not those of %r" % (when, tables, list(labels)))
    return failures


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--tarnwell", required=True)
    args.add_argument("--reader", choices=("prometheus_client", "promtool"), default="prometheus_client")
    args = args.parse_args()
    reader = find_reader(args.reader)
    if reader is None:
        package = "prometheus" if args.reader == "promtool" else "python3-prometheus-client"
        if os.environ.get("TARNWELL_REQUIRE_PROMETHEUS"):
            print("FAILED: %s is not installed (Debian: %s), and TARNWELL_REQUIRE_PROMETHEUS is set"
                  % (args.reader, package))
            return 1
        print("SKIPPED: %s is needed (Debian: %s)" % (args.reader, package))
        return SKIP

    with tempfile.TemporaryDirectory() as work:
        files = make_files(args.tarnwell, work)
        if args.reader == "promtool":
            failures = lint_all(files, reader)
        else:
            samples, failures = read_all(files, reader)
            failures += check_values(samples)
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("passed: %d metrics files read back by %s" % (len(files), args.reader))
    return 0


if __name__ == "__main__":
    sys.exit(main())
