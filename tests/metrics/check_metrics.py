#!/usr/bin/env python3
"""Runs tarnwell twice with --metrics on a log of known statuses and reads
the metrics file with prometheus_client's parser (Debian's
python3-prometheus-client), which refuses what the text exposition format
does not allow, then checks the values: one series per status and table,
none per URL, this run's and all runs' figures.

Exit status: 0 passed, 1 failed, 77 skipped (no prometheus_client and
TARNWELL_REQUIRE_PROMETHEUS not set).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77


def line(status, url, second=0):
    return ('10.0.0.1 - - [22/Dec/2026:10:00:%02d +0000] "GET %s HTTP/1.1" %d 5 "-" "probe"\n'
            % (second % 60, url, status))


def read_metrics(path, parser):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Every line is a comment or a sample; the parser below checks the rest.
    for number, row in enumerate(text.splitlines(), 1):
        if not (row.startswith("# HELP ") or row.startswith("# TYPE ")
                or re.fullmatch(r'[a-z_]+(\{[a-z_]+="(?:[^"\\\n\x00-\x1f\x7f]|\\[\\"n])*"\})? [0-9.e+-]+', row)):
            raise ValueError("line %d is not of the format: %r" % (number, row))
    samples = {}
    for family in parser.text_string_to_metric_families(text):
        for sample in family.samples:
            samples[(sample.name, tuple(sorted(sample.labels.items())))] = sample.value
    return samples


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--tarnwell", required=True)
    args = args.parse_args()
    try:
        from prometheus_client import parser
    except ImportError:
        if os.environ.get("TARNWELL_REQUIRE_PROMETHEUS"):
            print("FAILED: prometheus_client cannot be imported, and TARNWELL_REQUIRE_PROMETHEUS is set")
            return 1
        print("SKIPPED: prometheus_client is needed (Debian: python3-prometheus-client)")
        return SKIP

    failures = []
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "access.log")
        with open(log, "w") as f:
            f.write(line(404, "/a") * 3 + line(500, "/b") * 2 + line(200, "/ok") * 4 + "junk\n")
        metrics = os.path.join(work, "tarnwell.prom")
        base = [args.tarnwell, "-q", "-s", os.path.join(work, "state"), "-o", os.path.join(work, "r.html"),
                "--metrics", metrics, "-f", '/a"\\x*']
        subprocess.run(base + [log], check=True, stderr=subprocess.DEVNULL)
        first = read_metrics(metrics, parser)
        with open(log, "a") as f:
            f.write(line(404, "/a", 1) + line(503, "/c", 2))
        subprocess.run(base + [log], check=True, stderr=subprocess.DEVNULL)
        second = read_metrics(metrics, parser)

        # Host names are raw bytes from the log: control bytes and bytes that
        # are not UTF-8 must not reach the file, which a strict reader decodes.
        hosts = [b"bad\xffbyte.example", b"esc\x1b[31m.example", b"del\x7f.example", b"caf\xc3\xa9.example",
                 b"cut\xe2\x82.example"]
        hostile = os.path.join(work, "hosts.log")
        with open(hostile, "wb") as f:
            for host in hosts:
                f.write(host + b" " + line(404, "/h").encode())
        host_metrics = os.path.join(work, "hosts.prom")
        subprocess.run([args.tarnwell, "-q", "--no-state", "-o", os.path.join(work, "h.html"), "--by-vhost",
                        "--metrics", host_metrics, hostile], check=True, stderr=subprocess.DEVNULL)
        try:
            hostile_samples = read_metrics(host_metrics, parser)
        except (UnicodeDecodeError, ValueError) as e:
            hostile_samples = {}
            failures.append("hostile host names: the metrics file is not of the format: %s" % e)
        tables = sorted(dict(labels)["table"] for name, labels in hostile_samples
                        if name == "tarnwell_table_rows" and "table" in dict(labels))
        for want in ("bad\ufffdbyte.example", "esc\\x1b[31m.example", "del\\x7f.example", "caf\u00e9.example",
                     "cut\ufffd\ufffd.example"):
            if not any(want in t for t in tables):
                failures.append("hostile host names: no table label with %r in %r" % (want, tables))

    def expect(samples, name, labels, value, when):
        got = samples.get((name, tuple(sorted(labels.items()))))
        if got != value:
            failures.append("%s: %s%r is %r, not %r" % (when, name, labels, got, value))

    expect(first, "tarnwell_run_error_hits", {"status": "404"}, 3, "first run")
    expect(first, "tarnwell_run_error_hits", {"status": "500"}, 2, "first run")
    expect(first, "tarnwell_run_lines_read", {}, 10, "first run")
    expect(first, "tarnwell_run_requests", {}, 9, "first run")
    expect(first, "tarnwell_run_lines_skipped", {}, 1, "first run")
    expect(first, "tarnwell_error_hits_total", {"status": "404"}, 3, "first run")
    expect(first, "tarnwell_table_error_hits", {"table": "All requests"}, 5, "first run")
    expect(first, "tarnwell_table_rows", {"table": "All requests"}, 2, "first run")
    expect(first, "tarnwell_table_error_hits", {"table": 'URLs matching /a"\\x*'}, 0, "first run")
    expect(second, "tarnwell_run_error_hits", {"status": "404"}, 1, "second run")
    expect(second, "tarnwell_run_error_hits", {"status": "503"}, 1, "second run")
    expect(second, "tarnwell_error_hits_total", {"status": "404"}, 4, "second run")
    expect(second, "tarnwell_error_hits_total", {"status": "500"}, 2, "second run")
    # 500 had hits only in the first run: its run series reads 0, not gone.
    expect(second, "tarnwell_run_error_hits", {"status": "500"}, 0, "second run")
    expect(first, "tarnwell_requests_total", {}, 9, "first run")
    expect(second, "tarnwell_requests_total", {}, 11, "second run")
    expect(second, "tarnwell_lines_read_total", {}, 12, "second run")
    expect(second, "tarnwell_table_error_hits", {"table": "All requests"}, 7, "second run")
    expect(second, "tarnwell_table_rows", {"table": "All requests"}, 3, "second run")
    if not second.get(("tarnwell_run_duration_seconds", ())) or second[("tarnwell_run_duration_seconds", ())] <= 0:
        failures.append("no run duration")
    if any("url" in dict(labels) for _, labels in second):
        failures.append("a series per URL")
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("passed: %d series read back by prometheus_client's parser" % len(second))
    return 0


if __name__ == "__main__":
    sys.exit(main())
