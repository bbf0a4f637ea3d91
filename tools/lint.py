#!/usr/bin/env python3
"""The tree's own lint, beside the layout that .clang-format describes: no line of code longer
than 100 columns, no tab, no blank at a line's end, a line end at the end of every file, and in
C++ the includes in their order: the file's own header alone first, then the system's <...>
headers, then the project's "..." ones, each group sorted. Prints every finding as
FILE:LINE: what; exit code 1 when there is one.

  tools/lint.py                 every file git knows of
  tools/lint.py --base REF      only the lines changed since REF (committed or not)
  tools/lint.py FILE...         the files given, whole
"""

import re
import subprocess
import sys

COLUMNS = 100
CXX = (".cpp", ".h", ".c")
# Code, held to the column limit; documents (tables, links) only to the rest.
CODE = CXX + (".sh", ".cmake", ".py", ".S", ".ld")
TEXT = (".md", ".json", ".txt")
CODE_NAMES = ("CMakeLists.txt", ".ci/run")
# Data, not text written here: their bytes are what a test or the program reads.
SKIPPED = ("fuzz/corpus/", "examples/VSFORMAT.", "docs/dos/", "tests/cluster/keys/")
INCLUDE = re.compile(r'#include\s+([<"])([^>"]+)[>"]')


def git(*arguments):
    return subprocess.run(("git",) + arguments, capture_output=True, text=True,
                          check=True).stdout


def is_code(path):
    return path.endswith(CODE) or path in CODE_NAMES or path.endswith("/CMakeLists.txt")


def wanted(path):
    return (is_code(path) or path.endswith(TEXT)) and not path.startswith(SKIPPED)


def changed_lines(base):
    """{path: set of line numbers} of the lines added or changed since base."""
    changed = {}
    path = None
    for line in git("diff", "-U0", "--no-color", "--no-ext-diff", base, "--").splitlines():
        if line.startswith("+++ "):
            path = line[6:] if line.startswith("+++ b/") else None
            if path is not None:
                changed.setdefault(path, set())
        elif line.startswith("@@") and path is not None:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            start, count = int(match.group(1)), int(match.group(2) or "1")
            changed[path].update(range(start, start + count))
    return changed


def include_findings(lines):
    """Findings of the include groups: each a run of #include lines."""
    groups = []
    current = []
    for number, line in enumerate(lines, 1):
        match = INCLUDE.match(line)
        if match:
            current.append((number, match.group(1), match.group(2)))
        elif current:
            groups.append(current)
            current = []
    if current:
        groups.append(current)
    # The file's own header (or the interface it implements) stands alone, first.
    if groups and len(groups[0]) == 1 and groups[0][0][1] == '"':
        groups = groups[1:]
    findings = []
    seen_project = False
    for group in groups:
        numbers = [number for number, _, _ in group]
        # Includes under a condition (a processor's intrinsics) go where the condition is.
        if numbers[0] > 1 and lines[numbers[0] - 2].startswith(("#if", "#el")):
            continue
        if len({kind for _, kind, _ in group}) > 1:
            findings.append((numbers, '<...> and "..." includes in one group'))
            continue
        if group[0][1] == "<" and seen_project:
            findings.append((numbers, 'a <...> group after the "..." includes'))
        seen_project = seen_project or group[0][1] == '"'
        names = [name for _, _, name in group]
        if names != sorted(names):
            findings.append((numbers, "includes not sorted: " + ", ".join(sorted(names))))
    return findings


def lint(path, only=None):
    """Findings (line, what) of the file; with only, of those lines alone."""
    try:
        with open(path, "rb") as source:
            data = source.read()
    except OSError as error:
        return [(0, str(error))]
    lines = data.decode("utf-8", errors="replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    findings = []
    for number, line in enumerate(lines, 1):
        if only is not None and number not in only:
            continue
        if is_code(path) and len(line) > COLUMNS:
            findings.append((number, "%d columns, more than %d" % (len(line), COLUMNS)))
        if "\t" in line:
            findings.append((number, "a tab"))
        if line != line.rstrip(" \t\r"):
            findings.append((number, "blanks at the end of the line"))
    if data and not data.endswith(b"\n") and (only is None or len(lines) in only):
        findings.append((len(lines), "no line end at the end of the file"))
    if path.endswith(CXX):
        for numbers, what in include_findings(lines):
            if only is None or only.intersection(numbers):
                findings.append((numbers[0], what))
    return findings


def main(arguments):
    if arguments[:1] == ["--base"] and len(arguments) == 2:
        targets = sorted((path, lines) for path, lines in changed_lines(arguments[1]).items()
                         if wanted(path) and lines)
    elif arguments[:1] == ["--base"] or any(a.startswith("-") for a in arguments):
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    else:
        paths = arguments or [path for path in git("ls-files").split() if wanted(path)]
        targets = [(path, None) for path in paths]
    count = 0
    for path, only in targets:
        for number, what in lint(path, only):
            print("%s:%d: %s" % (path, number, what))
            count += 1
    if count:
        print("lint: %d findings" % count, file=sys.stderr)
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
