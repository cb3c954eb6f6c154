"""The commands that README.md and docs/ show, as their tests read them."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The documents whose fenced command blocks must all be under test.
SHOWN = ["README.md", "docs/usage.md", "docs/DEVELOPING.md", "docs/SECURITY.md"]
# Fenced blocks in these languages hold commands; the others output or examples.
COMMAND_LANGUAGES = ("sh", "powershell", "bat")


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


def fenced_blocks(text):
    """(language, lines) of each fenced block."""
    return [(match.group(1), match.group(2).split("\n"))
            for match in re.finditer(r"^```(\w*)\n(.*?)\n```$", text, re.M | re.S)]


def shown_commands(name):
    """Each command line of the document's command blocks, its comment off
    (a "  # " after it, in sh and powershell)."""
    commands = []
    for language, lines in fenced_blocks(read(name)):
        if language not in COMMAND_LANGUAGES:
            continue
        for line in lines:
            if language != "bat":
                line = re.sub(r"\s+# .*$", "", line)
            if line.strip():
                commands.append((language, line.strip()))
    return commands


def readme_install_commands():
    """README.md's command lines that install and remove the Debian package."""
    return [command for _, command in shown_commands("README.md")
            if re.match(r"^sudo apt (install|remove) ", command)]


def as_root(command):
    """The command as root runs it: without the sudo in front."""
    return re.sub(r"^sudo ", "", command)
