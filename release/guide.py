"""Fills a template's @GUIDE ...@ lines with sections of the user guide,
docs/usage.md, so that each fact users read is written once, there.

  @GUIDE Heading@        that section, its heading and every section below it
  @GUIDE-BODY Heading@   the same without its own heading
  @GUIDE-TEXT Heading@   only the text before the section's first subheading
  @GUIDE-PROSE Heading@  that text without its code blocks (a synopsis a man
                         page has already)

as plain text (release/README.txt.in, ostrel/linux/README.txt) or, in a man
page (fill(..., roff=True)), as roff: a section's heading becomes .SS, a list
item that opens with a **term** a .TP entry, a code block .EX/.EE.

The guide keeps to a small Markdown: headings, paragraphs, "- " lists (an
item may open with a **term**), fenced code blocks, `code`, **bold** and
HTML comments (dropped).
"""
import os
import re
import sys
import textwrap

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "docs", "usage.md")
DIRECTIVE = re.compile(r"^@(GUIDE|GUIDE-BODY|GUIDE-TEXT|GUIDE-PROSE) (.+)@$")


def read_guide(path=GUIDE):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return re.sub(r"<!--.*?-->\n?", "", text, flags=re.S)


def sections(guide):
    """(level, heading, first line, end line) of each heading, over the guide's lines."""
    lines = guide.split("\n")
    found = []
    fenced = False
    for number, line in enumerate(lines):
        if line.startswith("```"):
            fenced = not fenced
        heading = None if fenced else re.match(r"^(#+) (.+)$", line)
        if heading:
            found.append([len(heading.group(1)), heading.group(2), number, len(lines)])
    for i, (level, _, _, _) in enumerate(found):
        for later in found[i + 1:]:
            if later[0] <= level:
                found[i][3] = later[2]
                break
    return lines, found


def part(guide, heading, form):
    """The lines of one section in the given form (GUIDE, GUIDE-BODY, GUIDE-TEXT, GUIDE-PROSE)."""
    lines, found = sections(guide)
    match = [s for s in found if s[1] == heading]
    if len(match) != 1:
        sys.exit(f"guide: {len(match)} sections headed {heading!r} in docs/usage.md")
    _, _, start, end = match[0]
    if form in ("GUIDE-TEXT", "GUIDE-PROSE"):
        end = next((s[2] for s in found if start < s[2] < end), end)
    first = start if form == "GUIDE" else start + 1
    if form != "GUIDE-PROSE":
        return lines[first:end]
    prose, fenced = [], False
    for line in lines[first:end]:
        fenced = fenced != line.startswith("```")
        if not fenced and not line.startswith("```"):
            prose.append(line)
    return prose


def blocks(lines):
    """The lines as blocks: ("heading", level, text), ("code", lines),
    ("item", term, lines) and ("para", lines); blank lines separate them."""
    result = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            end = lines.index("```", i + 1)
            result.append(("code", lines[i + 1:end]))
            i = end + 1
        elif re.match(r"^#+ ", line):
            marks, text = line.split(" ", 1)
            result.append(("heading", len(marks), text))
            i += 1
        elif line.startswith("- "):
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  "):
                item.append(lines[i][2:])
                i += 1
            term = re.match(r"^\*\*(.+?)\*\* ?(.*)$", item[0])
            if term:
                item = ([term.group(2)] if term.group(2) else []) + item[1:]
            result.append(("item", term.group(1) if term else None, item))
        elif line.strip():
            para = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "- ")) \
                    and not re.match(r"^#+ ", lines[i]):
                para.append(lines[i])
                i += 1
            result.append(("para", para))
        else:
            i += 1
    return result


def plain_inline(text):
    return re.sub(r"`([^`]*)`", r"\1", text).replace("**", "")


def as_text(lines):
    """Plain text: headings underlined (a program's with two blank lines
    before it), code indented by two, list items as "  - ", items with a
    term as "  Term  text"."""
    out = []
    previous = None
    for block in blocks(lines):
        kind = block[0]
        if out and previous != "heading" and not (kind == "item" and previous == "item"):
            out.append("")
        if kind == "heading":
            _, level, text = block
            if level <= 2 and out:
                out.append("")
            out += [text, "-" * len(text)]
        elif kind == "code":
            out += ["  " + line if line else "" for line in block[1]]
        elif kind == "item":
            _, term, item = block
            item = [plain_inline(line) for line in item]
            if term:
                head = f"  {term:<9} " if len(term) < 10 else f"  {term} "
                out += textwrap.wrap(" ".join(item), 76, initial_indent=head, subsequent_indent=" " * len(head),
                                     break_on_hyphens=False, break_long_words=False) or [head.rstrip()]
            else:
                out += ["  - " + item[0]] + ["    " + l for l in item[1:]]
        else:
            out += [plain_inline(line) for line in block[1]]
        previous = kind
    return out


def roff_escape(text):
    text = text.replace("\\", "\\e")
    return re.sub(r"^([.'])", r"\\&\1", text)


def roff_inline(text):
    """Escaped roff text; `code` and **bold** in bold, a hyphen in code a minus."""
    def bold(match):
        return "\\fB" + roff_escape(match.group(2)).replace("-", "\\-") + "\\fR"
    pieces = re.split(r"(`[^`]*`|\*\*[^*]*\*\*)", text)
    return "".join(bold(re.match(r"(`|\*\*)(.*)\1", p)) if re.match(r"(`|\*\*)", p) else roff_escape(p)
                   for p in pieces)


def as_roff(lines):
    out = []
    previous = None
    for block in blocks(lines):
        kind = block[0]
        if kind == "heading":
            out.append(".SS " + block[2])
        elif kind == "code":
            out += [".PP", ".EX"] + [roff_escape(line).replace("-", "\\-") for line in block[1]] + [".EE"]
        elif kind == "item":
            _, term, item = block
            if term:
                out += [".TP" + (" 10" if previous != "item" else ""), f".B {term}"]
            else:
                out += [".IP \\(bu 2"]
            out += [roff_inline(line) for line in item]
        else:
            if previous not in (None, "heading"):
                out.append(".PP")
            out += [roff_inline(line) for line in block[1]]
        previous = kind
    return out


def fill(template, roff=False, guide=None):
    """The template with every @GUIDE ...@ line replaced by its part of the guide."""
    guide = read_guide() if guide is None else guide
    out = []
    for line in template.split("\n"):
        directive = DIRECTIVE.match(line)
        if not directive:
            out.append(line)
            continue
        lines = part(guide, directive.group(2), directive.group(1))
        out += as_roff(lines) if roff else as_text(lines)
    return "\n".join(out)
