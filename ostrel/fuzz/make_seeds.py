#!/usr/bin/env python3
"""Writes the seed inputs of Ostrel's fuzz harnesses into seeds/ (run by hand
after a change here; the files are kept in the repository):

  seeds/version_info/  version blocks laid out as a resource compiler writes
                       them, and a few damaged ones
  seeds/executable/    header reads in the harness's input form: a byte of
                       flags and DOS read length, a byte of NT read length,
                       then the bytes of both reads
  seeds/table_number/  table names
  seeds/pe_image/      small whole images whose resource directory leads to
                       a version block, and damaged ones
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from ostrel_formats import (VAR_FILE_INFO, fixed_info, node, raw, sibling_tables_block, string,  # noqa: E402
                            string_tables, utf16z, version_block)


def put16(data, offset, value):
    return data[:offset] + struct.pack("<H", value) + data[offset + 2:]


def version_seeds():
    typical = version_block(fixed_info(2, 1, 0, 0x0F5D),
                            string_tables([("040904B0", [("CompanyName", "Brevant"),
                                                         ("FileDescription", "Module Version Inspector"),
                                                         ("FileVersion", "2.1.0.3933"), ("SVN Revision", "3933")])]),
                            VAR_FILE_INFO)
    two = version_block(fixed_info(1, 2, 3, 4),
                        VAR_FILE_INFO,
                        string_tables([("040904E4", [("A", "1")]), ("040704B0", [])]),
                        string_tables([("0x0411FFFFF", [("K", "x"), ("K", "")])], "stringfileinfo"))
    short_fixed = version_block(fixed_info(5, 6, 7, 8, 40), string_tables([("041104b0", [("B", "2")])]))
    no_fixed = version_block(b"", string_tables([("040904B0", [("C", "3")])]))
    # The first table's wLength reaches into the second StringFileInfo record.
    overlap = version_block(fixed_info(0, 1, 0, 2), string_tables([("040904B0", [("A", "1")])]),
                            string_tables([("040704E4", [("B", "2")])]))
    table = overlap.find(utf16z("040904B0")) - 6
    overlap = put16(overlap, table, overlap.find(utf16z("B")) - 2 - table)
    # StringFileInfo records 40 bytes apart whose tables run to the block's
    # end; 99 of them, so that the slot 44 bytes before the end stays empty.
    siblings = sibling_tables_block(version_block(fixed_info(0, 1, 0, 2)), size=4096, count=99)
    # A value without its zero before its string's end; strings of odd wLength.
    unterminated = raw(string("Clip", "abcd", terminated=False, value_length=40))
    odd = raw(node("Odd", utf16z("xy") + b"z", value_length=3))
    cut_value = version_block(fixed_info(0, 1, 0, 2),
                              string_tables([("040904B0", [unterminated, odd, ("Next", "v")])]))
    return {
        "typical": typical,
        "sibling-tables-over-the-same-bytes": siblings,
        "value-cut-at-its-string": cut_value,
        "two-string-file-infos": two,
        "fixed-40-bytes": short_fixed,
        "no-fixed-value": no_fixed,
        "table-over-its-parent": overlap,
        "root-length-cuts-a-table": put16(typical, 0, len(typical) - 40),
        "string-length-zero": put16(typical, typical.find(utf16z("FileVersion")) - 6, 0),
    }


def headers(machine, characteristics, subsystem, nt_offset=0x80, signature=b"PE\0\0"):
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, nt_offset)
    nt = bytearray(264)
    nt[0:4] = signature
    struct.pack_into("<HH", nt, 4, machine, 6)
    struct.pack_into("<HH", nt, 20, 0xF0 if machine == 0x8664 else 0xE0, characteristics)
    struct.pack_into("<H", nt, 24, 0x20B if machine == 0x8664 else 0x10B)
    struct.pack_into("<H", nt, 92, subsystem)
    return bytes(dos), bytes(nt)


def executable_input(dos, nt, dos_length=64, nt_length=255, no_nt=False):
    return bytes([dos_length | (0x80 if no_nt else 0), nt_length]) + dos[:dos_length] + nt


def executable_seeds():
    console64 = headers(0x8664, 0x0022, 3)
    return {
        "console-64": executable_input(*console64),
        "gui-32": executable_input(*headers(0x014C, 0x0102, 2)),
        "library-64": executable_input(*headers(0x8664, 0x2022, 2)),
        "arm64-native": executable_input(*headers(0xAA64, 0x0022, 1)),
        "not-an-image": executable_input(*headers(0x014C, 0x2100, 3)),
        "nt-read-of-94": executable_input(*console64, nt_length=94),
        "dos-read-of-63": executable_input(*console64, dos_length=63),
        "negative-offset": executable_input(*headers(0x8664, 0x0022, 3, nt_offset=0x80000080)),
        "no-nt-read": executable_input(*console64, no_nt=True),
        "ne-signature": executable_input(*headers(0x014C, 0x0002, 2, signature=b"NE\0\0")),
    }


def image(machine=0x8664, block=None, language_offset=0x48, type_offset=0x80000018, section_flags=0x40000040):
    """A minimal image: headers in 0x200 bytes, one section at RVA 0x1000
    from file offset 0x200 holding the resource directory (type 16, name 1,
    language 0x409) and the version block at RVA 0x1060."""
    block = version_seeds()["typical"] if block is None else block
    wide = machine == 0x8664
    optional_size = 0xF0 if wide else 0xE0
    data = bytearray(0x200 + ((0x60 + len(block) + 0x1FF) & ~0x1FF))
    mapped = (len(data) - 0x200 + 0xFFF) & ~0xFFF
    struct.pack_into("<H", data, 0, 0x5A4D)
    struct.pack_into("<I", data, 60, 0x40)
    struct.pack_into("<IHHIIIHH", data, 0x40, 0x4550, machine, 1, 0, 0, 0, optional_size, 0x0022)
    optional = 0x58
    struct.pack_into("<H", data, optional, 0x20B if wide else 0x10B)
    struct.pack_into("<IIII", data, optional + 32, 0x1000, 0x200, 0, 0)
    struct.pack_into("<II", data, optional + 56, 0x1000 + mapped, 0x200)
    directories = optional + (112 if wide else 96)
    struct.pack_into("<I", data, directories - 4, 16)
    struct.pack_into("<II", data, directories + 16, 0x1000, 0x60 + len(block))
    section = optional + optional_size
    data[section:section + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIIIIIHHI", data, section + 8, mapped, 0x1000, len(data) - 0x200, 0x200, 0, 0, 0, 0,
                     section_flags)
    struct.pack_into("<HH II", data, 0x200 + 12, 0, 1, 16, type_offset)
    struct.pack_into("<HH II", data, 0x218 + 12, 0, 1, 1, 0x80000030)
    struct.pack_into("<HH II", data, 0x230 + 12, 0, 1, 0x409, language_offset)
    struct.pack_into("<III", data, 0x248, 0x1060, len(block), 1200)
    data[0x260:0x260 + len(block)] = block
    return bytes(data)


def image_seeds():
    return {
        "image-64": image(),
        "image-32": image(machine=0x014C),
        "language-entry-outside": image(language_offset=0x7FFFFFF0),
        "type-entry-loops": image(type_offset=0x80000000),
        "unreadable-section": image(section_flags=0x40),
        "block-near-the-view-end": image(block=b"\0" * 0xF00),
    }


def table_number_seeds():
    names = ["040904B0", "040904b0", "0x0409", "0X10", "0x", "  \t12", "+12", "-1", "-100000000",
             "FFFFFFFF", "100000000", "040904B0FF", "0409xyz", "- 1", "zz", ""]
    return {f"name-{i:02d}": name.encode("ascii") for i, name in enumerate(names)}


def write(folder, seeds):
    path = os.path.join(HERE, "seeds", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("version_info", version_seeds())
    write("executable", executable_seeds())
    write("table_number", table_number_seeds())
    write("pe_image", image_seeds())
