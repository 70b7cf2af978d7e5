#!/usr/bin/python3
"""Keeps README.md and docs/architecture.md true to the tree.

- Every path they name under a top-level folder of the tree (scripts/,
  src/, tests/, ...) exists; a '*' in a name is a glob, a '<' marks a
  placeholder and is not checked.
- The setting keys are read from the settings code (the s_keys table of
  src/platform/settings.cpp). The README's settings table names each of
  them once and nothing else, and a default written there in backticks
  appears in the settings code.
- Every backticked snake_case word of the README is a setting key or a
  name the build defines (a target or test in some CMakeLists.txt).
- Every OVRA_<NAME> variable the pages name is a setting's override or is
  read somewhere in the tree.
- Every text in double quotes in the README's "Using the programs" (outside
  backticks) is a string the programs have: a C string literal of that text
  in src/ or apps/, where a "<...>" placeholder stands for a printf
  conversion ("Enter Password for <system>" is "Enter Password for %s").

Usage: readme_check.py <source root>. Exit status 0 when all holds, 1 with
one line per problem otherwise.
"""
import glob
import os
import re
import sys

TOP_FOLDERS = ("scripts", "src", "tests", "bench", "fuzz", "apps", "assets", "docs", "cmake", ".ci")
PAGES = ("README.md", "docs/architecture.md")


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        return f.read()


def setting_keys(root):
    """The keys of CSettings::s_keys, in table order."""
    text = read(root, "src/platform/settings.cpp")
    m = re.search(r"CSettings::s_keys\[\]\s*=\s*\{(.*?)\n\};", text, re.S)
    if not m:
        return []
    return re.findall(r'^\s*\{\s*"([a-z0-9_]+)"\s*,', m.group(1), re.M)


def settings_table(readme):
    """(key, default cell) per row of the table under '## Settings'."""
    m = re.search(r"^## Settings\b.*?$(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not m:
        return None
    rows = []
    for line in m.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not line.startswith("|") or len(cells) < 3:
            continue
        key = re.fullmatch(r"`([a-z0-9_]+)`", cells[0])
        if key:
            rows.append((key.group(1), cells[1]))
    return rows


def named_paths(text):
    pattern = r"(?<![\w./-])((?:%s)/[\w./*<>-]*)" % "|".join(re.escape(t) for t in TOP_FOLDERS)
    for m in re.finditer(pattern, text):
        path = m.group(1).rstrip(".,;:)")
        # "src/surf/surf_button*" and "src/plan" alike; "<build>" and the
        # like are placeholders.
        if "<" in path or ">" in path:
            continue
        yield path


def cmake_words(root):
    words = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and d != "build"]
        for name in filenames:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                    words.update(re.findall(r"[A-Za-z0-9_]+", f.read()))
    return words


def tree_mentions(root, name):
    """True when some file outside the pages and the build reads `name`."""
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in (".git", "build")]
        for fname in filenames:
            rel = os.path.relpath(os.path.join(dirpath, fname), root)
            if rel in PAGES or rel.endswith((".png", ".res")):
                continue
            try:
                with open(os.path.join(dirpath, fname), encoding="utf-8", errors="ignore") as f:
                    if name in f.read():
                        return True
            except OSError:
                continue
    return False


def program_literals(root):
    """The C string literals of the programs' sources."""
    literals = set()
    for top in ("src", "apps"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            for name in filenames:
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="ignore") as f:
                    literals.update(re.findall(r'"((?:[^"\\\n]|\\.)*)"', f.read()))
    return literals


def quoted_texts(readme):
    """Texts in double quotes in "Using the programs", outside backticks,
    with the line breaks of the page undone."""
    m = re.search(r"^## Using the programs\b.*?$(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not m:
        return None
    prose = re.sub(r"\s+", " ", re.sub(r"`[^`]*`", "", m.group(1)))
    return sorted(set(re.findall(r'"([^"]{1,120})"', prose)))


def main():
    if len(sys.argv) != 2:
        print("usage: readme_check.py <source root>", file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems = []

    keys = setting_keys(root)
    if not keys:
        problems.append("src/platform/settings.cpp: no setting keys found in CSettings::s_keys")

    pages = {}
    for rel in PAGES:
        try:
            pages[rel] = read(root, rel)
        except OSError as e:
            problems.append("%s: cannot read: %s" % (rel, e.strerror))

    for rel, text in pages.items():
        for path in sorted(set(named_paths(text))):
            if "*" in path:
                if not glob.glob(os.path.join(root, path)):
                    problems.append("%s: names %s, which matches nothing" % (rel, path))
            elif not os.path.exists(os.path.join(root, path)):
                problems.append("%s: names %s, which does not exist" % (rel, path))

    readme = pages.get("README.md", "")
    table = settings_table(readme)
    if table is None:
        problems.append("README.md: no '## Settings' section")
        table = []
    elif not table:
        problems.append("README.md: the settings section has no table of keys")
    settings_code = read(root, "src/platform/settings.cpp") + read(root, "src/platform/settings.h")
    seen = set()
    for key, default in table:
        if key in seen:
            problems.append("README.md: setting %s is listed twice" % key)
        seen.add(key)
        if keys and key not in keys:
            problems.append("README.md: setting %s is not a key of the settings code" % key)
        for literal in re.findall(r"`([^`]+)`", default):
            if literal not in settings_code:
                problems.append("README.md: default `%s` of %s is not in the settings code"
                                % (literal, key))
    for key in keys:
        if key not in seen:
            problems.append("README.md: the settings table lacks %s" % key)

    words = cmake_words(root)
    for word in sorted(set(re.findall(r"`([a-z][a-z0-9]*(?:_[a-z0-9]+)+)`", readme))):
        if word not in keys and word not in words:
            problems.append("README.md: `%s` is neither a setting key nor a build name" % word)

    for rel, text in pages.items():
        for var in sorted(set(re.findall(r"\bOVRA_[A-Z0-9_]*[A-Z0-9]\b", text))):
            key = var[len("OVRA_"):].lower()
            if key in keys:
                continue
            if not tree_mentions(root, var):
                problems.append("%s: %s is no setting's override and nothing reads it" % (rel, var))

    texts = quoted_texts(readme)
    if texts is None:
        problems.append("README.md: no '## Using the programs' section")
        texts = []
    literals = program_literals(root) if texts else set()
    for text in texts:
        pattern = "".join("%[a-z]+" if part.startswith("<") else re.escape(part)
                          for part in re.split(r"(<[^>]+>)", text) if part)
        if not any(re.fullmatch(pattern, literal) for literal in literals):
            problems.append('README.md: "%s" is not a text the programs have' % text)

    for p in problems:
        print(p)
    if problems:
        return 1
    print("README.md and docs/architecture.md: %d setting keys, paths and variables agree"
          % len(keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
