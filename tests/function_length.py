#!/usr/bin/env python3
"""Checks that no function of the program (app/) is longer than a limit.

    function_length.py ROOT [--most N]        lists the functions over N lines
    function_length.py --self-test ROOT       also checks that the check
                                              catches a planted long function

A function is counted from the line that opens its body to the line that
closes it, lambdas and local classes inside it included. The code follows
.clang-format, so a body that opens at the end of a line closes on a line of
its own at the same indent; that is all this check relies on.
"""
import os
import re
import sys
import tempfile

KEYWORDS = re.compile(r"^\s*(if|for|while|switch|else|do|try|catch|namespace|class|struct|union|enum|extern)\b")


def ends_a_statement(line):
    text = line.strip()
    return (not text or text.endswith((";", "}", "{", "*/")) or text.startswith(("//", "#"))
            or text in ("public:", "protected:", "private:"))


def opens_function(lines, i):
    """The first line of the signature of a function whose body opens at line i, or None."""
    line = lines[i]
    if not line.endswith("{") or line.lstrip().startswith(("//", "#", "}")):
        return None
    if KEYWORDS.match(line) or re.search(r"=\s*\{$", line):
        return None
    # The signature may run over several lines; it ends with ')' and what
    # may follow it (const, override, noexcept, an initialiser list).
    start = i
    while start > 0 and not ends_a_statement(lines[start - 1]):
        start -= 1
    signature = " ".join(l.strip() for l in lines[start:i + 1])
    if KEYWORDS.match(signature) or "(" not in signature:
        return None
    return start


def long_functions(path, most):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        start = opens_function(lines, i)
        if start is not None:
            indent = len(lines[start]) - len(lines[start].lstrip())
            closing = " " * indent + "}"
            end = i + 1
            while end < len(lines) and not (lines[end] == closing or lines[end].startswith(closing + ";")):
                end += 1
            length = end - i + 1
            if length > most:
                found.append((i + 1, length, lines[i].strip()))
            i = end
        i += 1
    return found


def check(root, most):
    failures = []
    for folder, _, files in os.walk(os.path.join(root, "app")):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                for line, length, text in long_functions(path, most):
                    failures.append(f"{os.path.relpath(path, root)}:{line}: {length} lines: {text}")
    return failures


def main(argv):
    self_test = "--self-test" in argv
    most = 60
    args = [a for a in argv if a != "--self-test"]
    if "--most" in args:
        k = args.index("--most")
        most = int(args[k + 1])
        del args[k:k + 2]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    root = args[0]
    failures = check(root, most)
    for f in failures:
        print(f)
    if failures:
        print(f"{len(failures)} functions of app/ are over {most} lines", file=sys.stderr)
        return 1
    if self_test:
        with tempfile.TemporaryDirectory() as scratch:
            os.makedirs(os.path.join(scratch, "app"))
            body = "\n".join(f"  int v{k} = {k};" for k in range(most))
            planted = ("int Short() {\n  return 1;\n}\n\n"
                       "std::vector<int> Planted(int a,\n                          int b) const {\n"
                       f"{body}\n  return {{}};\n}}\n"
                       "class C {\n public:\n  void Inline() {\n" + body.replace("  ", "    ") + "\n  }\n};\n")
            with open(os.path.join(scratch, "app", "Planted.cpp"), "w") as f:
                f.write(planted)
            caught = check(scratch, most)
            if len(caught) != 2:
                print(f"self-test: the planted long functions were not both caught: {caught}", file=sys.stderr)
                return 1
    print(f"no function of app/ is over {most} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
