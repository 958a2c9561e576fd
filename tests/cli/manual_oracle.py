#!/usr/bin/env python3
"""Checks the manual page and the bash completion of tavrin-cli against the program's own
--help: every subcommand and every option that --help lists must be in the page under its
subcommand and offered by the completion (with the values of a checked option), and nothing
else; the page must render without roff warnings."""
import argparse
import re
import subprocess
import sys

problems = []


def help_of(cli, *words):
    done = subprocess.run([cli, *words, "--help"], capture_output=True, text=True, check=True)
    return done.stdout


def sections(text):
    """Lines of each "Name:" section of a CLI11 help text."""
    out, current = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Za-z]+:$", line):
            current = out.setdefault(line[:-1], [])
        elif current is not None and re.match(r"^  \S", line):  # not a wrapped description
            current.append(line.strip())
    return out


def help_options(text):
    """Option names, the values of checked options, and positional names of a help text."""
    parts = sections(text)
    options, values = set(), {}
    for line in parts.get("Options", []):
        head = re.split(r"\s{2,}", line)[0]
        names = head.split()[0].split(",")
        options.update(names)
        choice = re.search(r"\{([^}]*)\}", head)
        if choice:
            for name in names:
                values[name] = set(choice.group(1).split(","))
    positionals = {line.split()[0] for line in parts.get("Positionals", [])}
    return options, values, positionals


def man_entries(page):
    """{subcommand or "": (option names, positional names)} from the page's roff."""
    out, current, in_commands = {}, None, False
    lines = page.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            in_commands = line.split(None, 1)[1].strip('"') == "COMMANDS"
            current = "" if line.strip() == ".SH OPTIONS" else None
            if current is not None:
                out.setdefault(current, (set(), set()))
        elif line.startswith(".SS") and in_commands:
            current = line.split(None, 1)[1].strip('"')
            out.setdefault(current, (set(), set()))
        elif line == ".TP" and current is not None and i + 1 < len(lines):
            head = lines[i + 1]
            names = {n.replace("\\-", "-") for n in re.findall(r"\\fB((?:\\-)+[\w\\-]+)\\fR", head)}
            out[current][0].update(names)
            out[current][1].update(re.findall(r"^\\fI(\w+)\\fR\.\.\.", head))
    return out


def complete(script, words):
    """What the completion offers for the last word of a command line."""
    line = " ".join(words)
    program = f"""source /usr/share/bash-completion/bash_completion
source {script}
COMP_WORDS=({' '.join(repr(w) for w in words)}); COMP_CWORD={len(words) - 1}
COMP_LINE={line!r}; COMP_POINT=${{#COMP_LINE}}
_tavrin_cli; printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    done = subprocess.run(["bash", "-c", program], capture_output=True, text=True, check=True)
    return {w for w in done.stdout.splitlines() if w}


def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: missing {sorted(want - got)}, extra {sorted(got - want)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()
    top = help_of(args.cli)
    subcommands = {line.split()[0] for line in sections(top).get("Subcommands", [])}
    with open(args.page, encoding="utf-8") as f:
        page = man_entries(f.read())
    top_options, _, _ = help_options(top)
    expect("subcommands in the page", set(page) - {""}, subcommands)
    expect("global options in the page", page.get("", (set(), set()))[0], top_options)
    expect("completion of the first word", complete(args.completion, ["tavrin-cli", ""]),
           subcommands | top_options)
    for sub in sorted(subcommands):
        options, values, positionals = help_options(help_of(args.cli, sub))
        listed = page.get(sub, (set(), set()))
        expect(f"{sub} options in the page", listed[0], options)
        expect(f"{sub} positionals in the page", listed[1], positionals)
        expect(f"{sub} options completed", complete(args.completion, ["tavrin-cli", sub, "-"]),
               options)
        for option, allowed in values.items():
            expect(f"{sub} {option} values completed",
                   complete(args.completion, ["tavrin-cli", sub, option, ""]), allowed)
    render = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", args.page],
                            capture_output=True, text=True, env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin"},
                            check=False)
    if render.returncode != 0 or render.stderr.strip():
        problems.append("the page does not render cleanly: " + render.stderr.strip())
    for problem in problems:
        print("manual:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
