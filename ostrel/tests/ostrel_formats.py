"""The formats Ostrel reads and writes, in one place for its tests, the fuzz
seed maker (ostrel/fuzz/make_seeds.py) and the benchmark's peer
(bench/pefile_peer.py):

  version blocks   built record by record, well formed or not
  executable type  the Type text that an image's header fields give
  reports          Ostrel's output split into reports, facts and version
                   sections, with what in them is not of the documented form

It needs nothing beyond the standard library: the seed maker and the peer
load it from here (sys.path), the tests as a module beside them.
"""
import re
import struct

# --- Version blocks, byte by byte ----------------------------------------------


def utf16z(text):
    return (text + "\0").encode("utf-16-le")


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", children=(), *, value_length=None, length=None, wtype=1):
    """One record: wLength, wValueLength, wType, key, value, children, each aligned."""
    body = pad4(b"\0" * 6 + utf16z(key)) + value
    for child in children:
        body = pad4(body) + child
    head = struct.pack("<HHH", len(body) if length is None else length,
                       len(value) if value_length is None else value_length, wtype)
    return head + body[6:]


def string(key, text, *, terminated=True, **fields):
    value = (text + ("\0" if terminated else "")).encode("utf-16-le")
    fields.setdefault("value_length", len(value) // 2)   # characters, not bytes
    return node(key, value, **fields)


RAW = object()


def raw(record):
    """A record of a table written as the given bytes, however malformed."""
    return (record, RAW)


def string_tables(tables, key="StringFileInfo"):
    """A string file info record; a pair of a table is (key, value) or raw(bytes)."""
    return node(key, children=[node(name, children=[k if v is RAW else string(k, v) for k, v in pairs])
                               for name, pairs in tables])


VAR_FILE_INFO = node("VarFileInfo", children=[node("Translation", struct.pack("<HH", 0x0409, 1200), wtype=0)])


def fixed_info(a, b, c, d, length=52):
    """The fixed info of file and product version a.b.c.d, its first length bytes."""
    ms, ls = (a << 16) | b, (c << 16) | d
    return struct.pack("<13I", 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0)[:length]


def version_block(fixed, *children):
    return node("VS_VERSION_INFO", fixed, children, wtype=0)


def sibling_tables_block(good, size=0xFFFC, count=None):
    """good followed by count (or as many as fit) StringFileInfo records 40
    bytes apart up to size bytes, each ending (wLength 37) inside the header
    of a table whose wLength runs to the block's end and whose value is
    stepped over up to the record after next: taken as stored, every table
    would read all the later records as its strings, some 1.3 million of them
    in 64 KB."""
    block = bytearray(pad4(good).ljust(size, b"\0"))
    struct.pack_into("<H", block, 0, size)
    places = range(len(pad4(good)), size - 43, 40)
    for at in places if count is None else places[:count]:
        block[at:at + 36] = struct.pack("<HHH", 37, 0, 1) + utf16z("StringFileInfo")
        struct.pack_into("<HH", block, at + 36, size - (at + 36), 36)
    return bytes(block)


# --- The executable type --------------------------------------------------------

IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_DLL = 0x2000
MACHINE_BITS = {0x014C: "32", 0x8664: "64"}
SUBSYSTEM_TEXT = {2: " Windows GUI Program", 3: " Console Application"}


def executable_type(machine, characteristics, subsystem):
    """The Type text of an image's Machine, Characteristics and Subsystem, or
    None when they show no executable image (Ostrel then shows the shell's
    type name)."""
    if not characteristics & IMAGE_FILE_EXECUTABLE_IMAGE:
        return None
    return (MACHINE_BITS.get(machine, "") + "-bit" + SUBSYSTEM_TEXT.get(subsystem, "") +
            (" Extension" if characteristics & IMAGE_FILE_DLL else ""))


def four_part_version(ms, ls):
    """The File Version text of the fixed info's two version words."""
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


# --- Reports ----------------------------------------------------------------------

REPORT_HEADER = re.compile(r'\n(Version|File) Information for "([^"\n]*)":\n\n')
FACTS = re.compile(r"  Type               : (?P<type>[^\n]+)\n"
                   r"  Size               : \d+\.\d [KMGT]B \((?P<size>\d+) bytes\)\n\n"
                   r"  Created            : (?P<created>[^\n]+)\n"
                   r"  Modified           : (?P<modified>[^\n]+)\n"
                   r"  Accessed           : (?P<accessed>[^\n]+)\n\n")
VERSION_LABEL = "  File Version       : "
VERSION_LINE = re.compile(r"  File Version       : (\d+)\.(\d+)\.(\d+)\.(\d+)")
TABLE_LABEL = "  String Table       : "
PAIR_INDENT = "    "
KEY_FIELD = 16


def parse_output(out):
    """From Ostrel's UTF-16LE, CR LF output: the text before the first report
    (none expected) and the reports as (header word, name, body). A crash
    report of Wine's debugger may leave an odd byte count: it shows up as a
    missing report."""
    text = out[:len(out) // 2 * 2].decode("utf-16-le", "surrogatepass").replace("\r\n", "\n")
    return split_reports(text)


def split_reports(text):
    """The text before the first report, and the reports as (header word,
    name, body), of a report text with LF line ends."""
    parts = REPORT_HEADER.split(text)
    return parts[0], list(zip(parts[1::3], parts[2::3], parts[3::3]))


def lone_surrogates_replaced(text):
    """The Windows build's text as UTF-8 can carry it: a lone surrogate becomes U+FFFD."""
    return re.sub("[\ud800-\udfff]", "\ufffd", text)


def parse_pair(line):
    """(key, value) of a "    %-16ws : %ws" line, or None: the separator ends
    the 16-character key field, or follows a longer key (a short key's
    trailing blanks cannot be told from the padding)."""
    if not line.startswith(PAIR_INDENT):
        return None
    field = line[len(PAIR_INDENT):]
    at = KEY_FIELD if field[KEY_FIELD:KEY_FIELD + 3] == " : " else field.find(" : ", KEY_FIELD + 1)
    if at < 0:
        return None
    return (field[:at].rstrip(" ") if at == KEY_FIELD else field[:at]), field[at + 3:]


def split_version_section(text):
    """(File Version text, [(table name, [[key, value]...])], problems) of the
    version section that follows a report's facts; a value may hold line ends,
    so a line that is neither a table nor a pair continues the value before
    it."""
    problems, tables = [], []
    lines = text.split("\n")
    if lines[-1] != "":
        problems.append("the section does not end with a line end")
    lines = lines[:-1]
    if not lines or not lines[0].startswith(VERSION_LABEL):
        return None, [], problems + [f"no File Version line: {lines[:1]!r}"]
    match = VERSION_LINE.fullmatch(lines[0])
    if not match or any(int(part) > 0xFFFF for part in match.groups()):
        problems.append(f"a File Version line not of four 16-bit numbers: {lines[0]!r}")
    for i, line in enumerate(lines[1:], 1):
        pair = parse_pair(line)
        if line.startswith(TABLE_LABEL):
            name = line[len(TABLE_LABEL):]
            if i + 1 == len(lines) or lines[i + 1] != "":
                problems.append(f"no blank line after table {name!r}")
            tables.append((name, []))
        elif line == "" and lines[i - 1].startswith(TABLE_LABEL):
            continue
        elif tables and pair:
            tables[-1][1].append(list(pair))
        elif tables and tables[-1][1]:
            tables[-1][1][-1][1] += "\n" + line
        elif tables:
            problems.append(f"a line before any pair of table {tables[-1][0]!r}: {line!r}")
        else:
            problems.append(f"a line before any table: {line!r}")
    return lines[0][len(VERSION_LABEL):], tables, problems
