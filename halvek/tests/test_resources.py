"""Halvek.exe's dialog template and icon group, read from the executable.

pefile finds the resources; the dialog template (an extended template) is
parsed here byte by byte, and every control is compared, in tab order, with
the layout the dialog was designed with: ID, class, caption, position and
size, and the style bits that decide how it looks and behaves.
"""
import os
import struct

import pefile
import pytest

HALVEK = os.environ["HALVEK_EXE"]

RT_ICON, RT_DIALOG, RT_GROUP_ICON = 3, 5, 14
DIALOG_ID, ICON_GROUP_ID = 102, 128

# Window and dialog styles
WS_POPUP, WS_CHILD, WS_VISIBLE, WS_DISABLED = 0x80000000, 0x40000000, 0x10000000, 0x08000000
WS_CAPTION, WS_BORDER, WS_SYSMENU = 0x00C00000, 0x00800000, 0x00080000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_GROUP, WS_TABSTOP = 0x00020000, 0x00010000, 0x00020000, 0x00010000
DS_MODALFRAME, DS_SETFONT = 0x80, 0x40
WS_EX_APPWINDOW = 0x40000
# Control styles
BS_TYPEMASK, BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_GROUPBOX, BS_AUTORADIOBUTTON = 0xF, 0, 1, 7, 9
SS_TYPEMASK, SS_LEFT, SS_CENTER, SS_NOPREFIX, SS_PATHELLIPSIS = 0x1F, 0, 1, 0x80, 0x8000
ES_AUTOHSCROLL, ES_NUMBER = 0x80, 0x2000

# The predefined classes a template names by number.
CLASS_ORDINALS = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox", 0x84: "ScrollBar",
                  0x85: "ComboBox"}
# Class names are compared without regard to case, as the system looks them up.
CLASS_NAMES = {name.lower(): name for name in [*CLASS_ORDINALS.values(), "msctls_progress32"]}


def class_name(value):
    if isinstance(value, int):
        return CLASS_ORDINALS.get(value, f"ordinal {value:#x}")
    return CLASS_NAMES.get(value.lower(), value)


# --- Reading the template ---

class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        """A zero-ended UTF-16 string."""
        end = self.pos
        while self.data[end:end + 2] != b"\0\0":
            end += 2
            assert end < len(self.data), "string runs past the resource"
        value = self.data[self.pos:end].decode("utf-16-le")
        self.pos = end + 2
        return value

    def text_or_ordinal(self):
        """A string, or 0xFFFF and a number (returned as int); 0 alone is none (returned as "")."""
        first = struct.unpack_from("<H", self.data, self.pos)[0]
        if first == 0xFFFF:
            self.pos += 2
            return self.take("H")
        return self.text()

    def align(self):
        self.pos = (self.pos + 3) & ~3


def resource_data(pe, type_id, resource_id):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for entry in kind.directory.entries:
            if entry.id == resource_id:
                languages = entry.directory.entries
                assert len(languages) == 1, f"resource {type_id}/{resource_id} in {len(languages)} languages"
                struct_ = languages[0].data.struct
                return pe.get_data(struct_.OffsetToData, struct_.Size)
    raise AssertionError(f"no resource {type_id}/{resource_id}")


def parse_dialog(data):
    r = Reader(data)
    version, signature = r.take("HH")
    assert (version, signature) == (1, 0xFFFF), "not an extended dialog template"
    dialog = {}
    dialog["help"], dialog["exstyle"], dialog["style"] = r.take("III")
    count = r.take("H")
    dialog["rect"] = r.take("hhhh")
    dialog["menu"] = r.text_or_ordinal()
    dialog["class"] = r.text_or_ordinal()
    dialog["caption"] = r.text()
    if dialog["style"] & DS_SETFONT:
        dialog["points"], dialog["weight"], dialog["italic"], dialog["charset"] = r.take("HHBB")
        dialog["font"] = r.text()
    controls = []
    for _ in range(count):
        r.align()
        help_id, exstyle, style = r.take("III")
        x, y, cx, cy = r.take("hhhh")
        control_id = r.take("i")
        window_class = r.text_or_ordinal()
        caption = r.text_or_ordinal()
        extra = r.take("H")
        r.pos += extra
        controls.append({"id": None if control_id == -1 else control_id,
                         "class": class_name(window_class),
                         "caption": caption, "rect": (x, y, cx, cy), "style": style, "exstyle": exstyle,
                         "help": help_id, "extra": extra})
    assert r.pos == len(data), f"{len(data) - r.pos} bytes after the last control"
    return dialog, controls


def kind(control):
    """The kind of a control and the style bits that matter for it, in words."""
    style, window_class = control["style"], control["class"]
    words = []
    if window_class == "Button":
        words.append({BS_PUSHBUTTON: "push button", BS_DEFPUSHBUTTON: "default push button",
                      BS_GROUPBOX: "group box", BS_AUTORADIOBUTTON: "automatic radio button"}
                     .get(style & BS_TYPEMASK, f"button type {style & BS_TYPEMASK}"))
        if style & WS_GROUP:
            words.append("group")
    elif window_class == "Static":
        words.append({SS_LEFT: "text", SS_CENTER: "centred text"}
                     .get(style & SS_TYPEMASK, f"static type {style & SS_TYPEMASK}"))
        if style & SS_PATHELLIPSIS:
            words.append("path ellipsis")
        if style & SS_NOPREFIX:
            words.append("no prefix")
    elif window_class == "Edit":
        words.append("edit box")
        if style & ES_NUMBER:
            words.append("digits")
        if style & ES_AUTOHSCROLL:
            words.append("scrolls")
    else:
        words.append(window_class)
    if window_class != "Button" and style & WS_BORDER:
        words.append("border")
    if style & WS_TABSTOP:
        words.append("tab stop")
    if style & WS_DISABLED:
        words.append("disabled")
    if style & (WS_CHILD | WS_VISIBLE) != WS_CHILD | WS_VISIBLE:
        words.append("not a visible child")
    return ", ".join(words)


# Tab order: (ID, class, caption, x, y, width, height, kind)
PUSH, DEFAULT, GROUPED = "push button, tab stop", "default push button, tab stop", "push button, group, tab stop"
EDIT = "edit box, digits, scrolls, border, tab stop"
PATH = "text, path ellipsis, no prefix"
CONTROLS = [
    (1000, "Button", "Input", 7, 70, 50, 16, GROUPED),
    (1009, "Static", "Static", 22, 87, 371, 8, PATH),
    (1001, "Button", "Output", 7, 101, 50, 16, GROUPED),
    (1010, "Static", "Static", 22, 120, 371, 8, PATH),
    (None, "Button", "Scale", 20, 136, 69, 102, "group box"),
    (1005, "Button", "Bytes", 32, 157, 34, 10, "automatic radio button, group, tab stop"),
    (1006, "Button", "K Bytes", 32, 175, 40, 10, "automatic radio button"),
    (1007, "Button", "M Bytes", 32, 193, 41, 10, "automatic radio button"),
    (1008, "Button", "G Bytes", 32, 211, 41, 10, "automatic radio button"),
    (None, "Button", "Options", 100, 136, 169, 102, "group box"),
    (None, "Static", "BS:", 117, 157, 12, 8, "text"),
    (1002, "Edit", "", 149, 154, 97, 12, EDIT),
    (None, "Static", "Skip:", 117, 176, 16, 8, "text"),
    (1003, "Edit", "", 149, 173, 97, 12, EDIT),
    (None, "Static", "Seek:", 117, 195, 19, 8, "text"),
    (1011, "Edit", "", 149, 192, 97, 12, EDIT),
    (None, "Static", "Count:", 117, 214, 23, 8, "text"),
    (1004, "Edit", "", 149, 211, 97, 12, EDIT),
    (None, "Button", "Progress", 281, 136, 112, 102, "group box"),
    (1014, "Static", "9999", 293, 161, 85, 8, "centred text"),
    (None, "Static", "blocks copied so far...", 293, 172, 85, 8, "text"),
    (1015, "Static", "100.0%", 293, 199, 85, 8, "centred text"),
    (1012, "msctls_progress32", "", 293, 213, 85, 8, "msctls_progress32, border"),
    (1016, "Button", "Go!", 112, 247, 50, 16, DEFAULT),
    (1013, "Button", "Stop", 180, 247, 50, 16, PUSH),
    (2, "Button", "Exit", 248, 247, 50, 16, PUSH),
    (1017, "Static", "(instructions placed here by OnInitDialog...)", 7, 7, 398, 62, "text"),
]


@pytest.fixture(scope="module")
def pe():
    return pefile.PE(HALVEK, fast_load=False)


@pytest.fixture(scope="module")
def template(pe):
    return parse_dialog(resource_data(pe, RT_DIALOG, DIALOG_ID))


def test_dialog_frame(template):
    dialog, _ = template
    style = dialog["style"]
    assert (dialog["caption"], dialog["rect"][2:], dialog["font"], dialog["points"]) == ("Halvek", (412, 270),
                                                                                        "MS Shell Dlg", 8)
    assert (dialog["menu"], dialog["class"]) == ("", "")
    assert style & (WS_POPUP | WS_CAPTION | DS_MODALFRAME) == WS_POPUP | WS_CAPTION | DS_MODALFRAME
    # No system menu: no close box, no minimise or maximise box.
    assert style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD) == 0
    assert dialog["exstyle"] & WS_EX_APPWINDOW


def test_controls_in_tab_order(template):
    _, controls = template
    found = [(c["id"], c["class"], c["caption"], *c["rect"], kind(c)) for c in controls]
    assert found == CONTROLS
    # No control carries anything beyond that: no extended style, help ID or creation data.
    assert [(c["exstyle"], c["help"], c["extra"]) for c in controls] == [(0, 0, 0)] * len(CONTROLS)


def test_icon_group_has_nine_images(pe):
    data = resource_data(pe, RT_GROUP_ICON, ICON_GROUP_ID)
    reserved, kind_, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind_, count) == (0, 1, 9)
    assert len(data) == 6 + 14 * count
    images = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        # Each image itself, independent of what the group says of it.
        image = resource_data(pe, RT_ICON, icon_id)
        assert len(image) == size
        header, image_width, image_height, image_planes, image_bits = struct.unpack_from("<IiiHH", image, 0)
        assert (header, image_width, image_height, image_planes) == (40, width, 2 * height, 1)
        assert (planes, bits, colours) == (1, image_bits, 16 if bits == 4 else 0)
        images.append((width, height, bits))
    assert sorted(images) == sorted((side, side, bits) for side in (48, 32, 16) for bits in (4, 8, 24))
