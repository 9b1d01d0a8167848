#!/usr/bin/env python3
"""The manual pages and the bash completion made by the build: each page renders without a
warning and tells every option of its program's table; the completion offers the commands, each
command's options and the words of a value; `cmake --install` puts them where man and bash look.

Usage: program_docs_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

PAGES = [("cli/kestrine-cli.1", "cli/kestrine-cli-options"),
         ("sim/orvane-sim.1", "sim/orvane-sim-options")]


def options_of(program):
    """Every option name of the table the program prints."""
    out = subprocess.run([program], check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
    names = set()
    for record in out.split("\x1e"):
        fields = record.split("\x1f")
        if fields[0] == "option":
            names.add(fields[1])
    return names


def rendered(page, failures):
    """The page as man shows it, in plain characters; a warning of groff is a failure."""
    if shutil.which("groff") is None:
        failures.append("groff is not installed (make deps installs groff-base)")
        return ""
    result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0 or result.stderr:
        failures.append("%s: groff says %s" % (page, result.stderr.decode("utf-8", "replace")))
    env = dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="")
    shown = subprocess.run(["man", "-l", "-P", "cat", page], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE) if shutil.which("man") else None
    if shown is None or shown.returncode != 0:
        failures.append("%s: man -l cannot show it" % page)
        return ""
    text = shown.stdout.decode("utf-8")
    # Overstriking for bold and underline, and the typographic hyphens of some locales.
    while "\b" in text:
        at = text.index("\b")
        text = text[:at - 1] + text[at + 1:]
    return text.replace("\u2212", "-").replace("\u2010", "-")


def completions(script, words):
    """What the completion offers for the command line `words` (the last one being typed)."""
    line = " ".join("'%s'" % w for w in words)
    probe = ('source "%s"; COMP_WORDS=(%s); COMP_CWORD=%d; _kestrine_cli; '
             'printf "%%s\\n" "${COMPREPLY[@]}"' % (script, line, len(words) - 1))
    out = subprocess.run(["bash", "-c", probe], check=True, stdout=subprocess.PIPE)
    return set(out.stdout.decode("utf-8").split())


def main():
    build = sys.argv[1]
    failures = []
    for page, options in PAGES:
        path = os.path.join(build, page)
        if not os.path.isfile(path):
            failures.append("%s was not made by the build" % page)
            continue
        text = rendered(path, failures)
        for name in sorted(options_of(os.path.join(build, options))):
            if name not in text:
                failures.append("%s does not tell %s" % (page, name))

    script = os.path.join(build, "cli", "kestrine-cli.bash")
    cases = [
        (["kestrine-cli", "or"], {"orders"}),
        (["kestrine-cli", "orders", "--fo"], {"--format"}),
        (["kestrine-cli", "items", "31", "--so"], {"--sort"}),
        (["kestrine-cli", "orders", "--format", ""], {"tsv", "csv", "json"}),
        (["kestrine-cli", "call", "--fo"], set()),
    ]
    for words, wanted in cases:
        got = completions(script, words)
        if got != wanted:
            failures.append("completing %s offers %s, not %s" % (words, sorted(got), sorted(wanted)))

    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        for installed in ("share/man/man1/kestrine-cli.1", "share/man/man1/orvane-sim.1",
                          "share/bash-completion/completions/kestrine-cli"):
            if not os.path.isfile(os.path.join(prefix, installed)):
                failures.append("cmake --install puts no " + installed)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
