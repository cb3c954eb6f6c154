"""No code from beside Halvek.exe: started from a folder that also holds DLLs
named as system libraries (see tests/planting.py), through a real click on each
Browse button into the file dialog (the shell, the common controls, the
themes) and a copy, it runs none of them and does what it does without them.
"""
from planting import (OVERRIDES, image_arch, markers, on_wine8, on_wine10, plant_beside, planted_dlls,  # noqa: F401
                      wine8_loads_at_start, wine10_loads)
from test_dialog import HALVEK, ID, drive, unmanaged_windows, win  # noqa: F401

# A name of its own, and so settings of its own: the dialog tests beside it
# use Halvek's.
NAME = "HalvekPlanted"
SUCCESS = f"{NAME} | Success! | OK"


def test_browse_and_copy_run_no_planted_dll(tmp_path, monkeypatch, planted_dlls):
    arch = image_arch(HALVEK)
    infile = tmp_path / "in.bin"
    infile.write_bytes(bytes(range(256)) * 80)
    # The driver, in its own folder, starts the program with the current folder of the run.
    monkeypatch.setenv("WINEDLLOVERRIDES", OVERRIDES)
    copies = {}
    for kind, planted in (("alone", None), ("planted", planted_dlls(arch))):
        exe = plant_beside(HALVEK, tmp_path / kind, planted, name=NAME + ".exe")
        outfile = tmp_path / f"out-{kind}.bin"
        # Each button's own file dialog, with no name in it yet.
        script = [(f"realclick {ID.INPUT}", "ok"), ("filename", "Open | "), (f"filedialog {win(infile)}", "ok"),
                  (f"text {ID.INFILE}", win(infile)),
                  (f"realclick {ID.OUTPUT}", "ok"), ("filename", "Save As | "), (f"filedialog {win(outfile)}", "ok"),
                  (f"text {ID.OUTFILE}", win(outfile)),
                  ("scale 0", "ok"), (f"set {ID.BS} 512", "ok"), (f"set {ID.SKIP} 3", "ok"),
                  (f"set {ID.SEEK} 0", "ok"), (f"set {ID.COUNT} 20", "ok"), (f"realclick {ID.GO}", "ok"),
                  ("box", SUCCESS), ("ready", "ok"), ("exit", "0")]
        assert drive(exe, [step for step, _ in script], fresh=True) == [("start", "Halvek")] + script, kind
        copies[kind] = outfile.read_bytes()
    assert copies["planted"] == copies["alone"] == infile.read_bytes()[3:3 + 20 * 512]   # Skip counts bytes at scale 0
    found = markers(tmp_path / "planted")
    # None, as on Windows. Wine 8's own user32 and shlwapi load version.dll,
    # shcore.dll and uxtheme.dll before any code of ours, and Wine 10's still
    # uxtheme.dll and shcore.dll (planting.WINE8_LOADS_AT_START, WINE10_LOADS).
    assert found == set() or on_wine8(found == wine8_loads_at_start(HALVEK)) \
        or on_wine10(found <= wine10_loads(HALVEK)), found
