#!/usr/bin/env python3
"""Writes a program's manual page, or its bash completion, from its option table.

Usage: program_docs.py man|completion OPTIONS_PROGRAM OUTPUT [VERSION]

OPTIONS_PROGRAM prints the program's option table (the one its --help text comes from) as
records: fields each ended by the unit separator (0x1F), records by the record separator (0x1E).
The records, in order:

    name        PROGRAM, PURPOSE
    synopsis    FORM                      a form of the command line after the program's name
    section     TITLE
    command     NAME, OPERANDS            a command of the program, its options follow
    option      NAME, VALUE, HELP         VALUE empty for a switch
    text        TEXT                      paragraphs apart by a blank line; a paragraph whose
                                          lines after the first are indented is kept as it is
"""

import subprocess
import sys


def records(program):
    out = subprocess.run([program], check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
    for record in out.split("\x1e"):
        if record:
            fields = record.split("\x1f")
            yield fields[0], fields[1:-1]


def roff(text):
    """Text for a roff line: backslashes and hyphens escaped, no request at the start."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def quoted(text):
    return '"' + roff(text).replace('"', '\\(dq') + '"'


def paragraphs(text):
    """roff lines of a help text: flowing paragraphs, and indented tables kept as they are."""
    lines = []
    for block in text.strip("\n").split("\n\n"):
        rows = block.split("\n")
        if not block.strip():
            continue
        lines.append(".PP")
        if any(row.startswith(" ") for row in rows[1:]):
            lines += [".nf"] + [roff(row) for row in rows] + [".fi"]
        else:
            lines.append(roff(" ".join(row.strip() for row in rows)))
    return lines


def option_lines(name, value, help_text):
    head = ".B " + quoted(name) if not value else ".BI " + quoted(name) + " " + quoted(" " + value)
    return [".TP", head, roff(" ".join(row.strip() for row in help_text.split("\n")))]


def man_page(items, version):
    lines = []
    program = ""
    for kind, fields in items:
        if kind == "name":
            program, purpose = fields
            lines += ['.TH %s 1 "" %s "User Commands"' % (quoted(program.upper()),
                                                         quoted(program + " " + version)),
                      ".nh", ".ad l", ".SH NAME", roff(program) + " \\- " + roff(purpose), ".SH SYNOPSIS"]
        elif kind == "synopsis":
            lines += [".B " + quoted(program), roff(fields[0]), ".br"]
        elif kind == "section":
            lines.append(".SH " + quoted(fields[0]))
        elif kind == "command":
            name, operands = fields
            lines += [".SS " + quoted(name),
                      ".B " + quoted(program + " " + name),
                      roff("[OPTION ...]" + (" " + operands if operands else ""))]
        elif kind == "option":
            lines += option_lines(*fields)
        elif kind == "text":
            lines += paragraphs(fields[0])
    return "\n".join(lines) + "\n"


def completion(items):
    """A bash completion function: the commands, then each command's options; a value after an
    option that takes one is a file name, or one of the words its VALUE lists (tsv|csv|json)."""
    program = ""
    commands = {}
    values = {}
    current = None
    for kind, fields in items:
        if kind == "name":
            program = fields[0]
        elif kind == "command":
            current = fields[0]
            commands[current] = []
        elif kind == "option" and current is not None:
            name, value = fields[0], fields[1]
            commands[current].append(name)
            if value:
                values[(current, name)] = value
    function = "_" + program.replace("-", "_")
    out = ["# bash completion for %s, made from its option table at build time." % program,
           "%s() {" % function,
           '    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}',
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then",
           '        COMPREPLY=($(compgen -W "%s --help --version help" -- "$cur"))'
           % " ".join(commands),
           "        return",
           "    fi",
           '    case "${COMP_WORDS[1]} $prev" in']
    for (command, name), value in sorted(values.items()):
        words = value.split("|")
        if all(w.isalpha() and w.islower() for w in words):
            action = 'COMPREPLY=($(compgen -W "%s" -- "$cur"))' % " ".join(words)
        elif "FILE" in value:
            action = 'COMPREPLY=($(compgen -f -- "$cur"))'
        else:
            action = "COMPREPLY=()"
        out.append('        "%s %s") %s; return ;;' % (command, name, action))
    out.append("    esac")
    out.append('    case "${COMP_WORDS[1]}" in')
    for command, options in commands.items():
        out.append('        %s) COMPREPLY=($(compgen -W "%s --help" -- "$cur")) ;;'
                   % (command, " ".join(options)))
    out += ["        help) COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")) ;;" % " ".join(commands),
            "    esac",
            "}",
            "complete -o default %s %s" % (function, program)]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("man", "completion"):
        print(__doc__, file=sys.stderr)
        return 2
    kind, program, output = sys.argv[1:4]
    version = sys.argv[4] if len(sys.argv) == 5 else ""
    items = list(records(program))
    text = man_page(items, version) if kind == "man" else completion(items)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
