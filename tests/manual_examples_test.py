#!/usr/bin/python3
"""The manual's shell examples run as written, with the built program.

    manual_examples_test.py --tarnwell BIN --manual MANUAL.MD --sample ACCESS.LOG [--self-test]

What is a shell example of the manual:
  - an indented block (four blanks, after a blank line) whose first line
    begins with a command's name and a blank (`tarnwell --...`, `rm ...`);
    a line ending in a backslash goes on in the next one;
  - in "Troubleshooting", whose answers give their commands inline, each
    code span that begins with `tarnwell ` (a span wrapped over two lines
    is one command).
A block with `<!-- not run: WHY -->` on the line before it (and the blank
line after that) is left out: the synopsis, and what needs a server's own
log or systemd.

The examples run one after another in one scratch folder, as a reader who
follows the manual runs them, each in bash with `set -eo pipefail`, with
the built program first on the PATH as `tarnwell`. The folder holds the
bundled sample under the names the examples use: access.log and
examples/access.log (the whole sample) and access.log.1.gz (its first
half, compressed, as rotation leaves a day's log). /var/lib/tarnwell/, the
state's folder of the package, is the scratch folder.

An example fails when it exits non-zero or when standard error has a line
that reads as an error (error, refused, cannot, unknown, invalid, not
found, warning); the failure names the example and its line in the manual.
--self-test also checks that a copy of the manual with one example broken
fails, naming that example's line.
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP_MARK = re.compile(r"^<!-- not run: .+ -->$")
COMMAND_START = re.compile(r"^[a-z][a-z0-9_-]* ")
ERROR_WORDS = re.compile(r"error|refused|cannot|unknown|invalid|not found|warning", re.IGNORECASE)
STATE_FOLDER = "/var/lib/tarnwell/"


def indented_blocks(lines):
    """(line number, command text) of each indented block that is a command."""
    found = []
    i = 0
    while i < len(lines):
        starts = lines[i].startswith("    ") and (i == 0 or lines[i - 1].strip() == "")
        if not starts:
            i += 1
            continue
        first = i
        while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
            i += 1
        text = "\n".join(line[4:] for line in lines[first:i]).strip("\n")
        marked = first >= 2 and SKIP_MARK.match(lines[first - 2].strip())
        if COMMAND_START.match(text) and not marked:
            found.append((first + 1, text))
    return found


def troubleshooting_spans(lines):
    """(line number, command text) of each `tarnwell ...` span of Troubleshooting."""
    start = next((n for n, line in enumerate(lines) if line.strip() == "## Troubleshooting"), None)
    if start is None:
        return []
    end = next((n for n in range(start + 1, len(lines)) if lines[n].startswith("## ")), len(lines))
    text = "\n".join(lines[start:end])
    found = []
    for match in re.finditer(r"`(tarnwell [^`]*)`", text):
        line = start + 1 + text.count("\n", 0, match.start())
        found.append((line, re.sub(r"\s*\n\s*", " ", match.group(1))))
    return found


def examples(manual):
    with open(manual, encoding="utf-8") as f:
        lines = f.read().split("\n")
    return sorted(indented_blocks(lines) + troubleshooting_spans(lines))


def scratch_folder(sample):
    folder = tempfile.mkdtemp(prefix="tarnwell-manual-")
    with open(sample, "rb") as f:
        log = f.read()
    os.mkdir(os.path.join(folder, "examples"))
    for name in ("access.log", "examples/access.log"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(log)
    lines = log.splitlines(keepends=True)
    with gzip.open(os.path.join(folder, "access.log.1.gz"), "wb") as f:
        f.write(b"".join(lines[: len(lines) // 2]))
    return folder


def run_example(line, command, folder, path):
    script = "set -eo pipefail\n" + command.replace(STATE_FOLDER, "./") + "\n"
    done = subprocess.run(["bash", "-c", script], cwd=folder, env=dict(os.environ, PATH=path),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    stderr = done.stderr.decode("utf-8", "replace")
    errors = [said for said in stderr.splitlines() if ERROR_WORDS.search(said)]
    if done.returncode == 0 and not errors:
        return None
    return "line %d: %s\n  exit status %d\n  %s" % (line, command.replace("\n", "\n  "), done.returncode,
                                                  stderr.strip().replace("\n", "\n  ") or "(no standard error)")


def check(manual, tarnwell, sample, quiet=False):
    """The failures of the manual's examples; None when it has none to run."""
    found = examples(manual)
    if not found:
        return None
    bin_folder = tempfile.mkdtemp(prefix="tarnwell-bin-")
    os.symlink(os.path.abspath(tarnwell), os.path.join(bin_folder, "tarnwell"))
    folder = scratch_folder(sample)
    path = bin_folder + os.pathsep + os.environ.get("PATH", "")
    try:
        failures = [f for f in (run_example(line, command, folder, path) for line, command in found) if f]
    finally:
        shutil.rmtree(folder)
        shutil.rmtree(bin_folder)
    if not quiet:
        for line, command in found:
            print("ran the example of line %d: %s" % (line, command.split("\n")[0]))
    return failures


# The ways an example is broken in the self-test: an option the program
# does not know, which ends it with a usage error; and the same made to
# exit 0, which only its standard error tells.
BREAKINGS = [("an unknown option", "tarnwell --no-such-option ", ""),
             ("an unknown option, exit status hidden", "tarnwell --no-such-option ", " || true")]


def self_test(manual, tarnwell, sample):
    """Copies of the manual with their first runnable example broken fail, naming it."""
    line, _ = examples(manual)[0]
    with open(manual, encoding="utf-8") as f:
        text = f.read().split("\n")
    caught = True
    for what, prefix, suffix in BREAKINGS:
        lines = list(text)
        lines[line - 1] = lines[line - 1].replace("tarnwell ", prefix, 1) + suffix
        copy = tempfile.NamedTemporaryFile("w", suffix=".md", delete=False, encoding="utf-8")
        with copy:
            copy.write("\n".join(lines))
        try:
            failures = check(copy.name, tarnwell, sample, quiet=True) or []
        finally:
            os.unlink(copy.name)
        if not [f for f in failures if f.startswith("line %d:" % line)]:
            print("self-test: the example of line %d with %s was not caught" % (line, what), file=sys.stderr)
            caught = False
    return caught


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwell", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if shutil.which("bash") is None:
        print("SKIPPED: bash is needed")
        return 77
    if args.self_test and not self_test(args.manual, args.tarnwell, args.sample):
        return 1
    failures = check(args.manual, args.tarnwell, args.sample)
    if failures is None:
        print("%s has no shell example: the test no longer finds them" % args.manual, file=sys.stderr)
        return 1
    for failure in failures:
        print("%s: the example of %s" % (args.manual, failure), file=sys.stderr)
    if failures:
        return 1
    print("every shell example of %s ran" % args.manual)
    return 0


if __name__ == "__main__":
    sys.exit(main())
