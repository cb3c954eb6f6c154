"""No code from beside Halvek.exe: started from a folder that also holds DLLs
named as system libraries (see tests/planting.py), through a real click on each
Browse button into the file dialog (the shell, the common controls, the
themes) and a copy, it runs none of them and does what it does without them.
"""
from planting import OVERRIDES, allowed_markers, image_arch, markers, plant_beside, planted_dlls  # noqa: F401
from test_dialog import HALVEK, drive, unmanaged_windows, win  # noqa: F401

SUCCESS = "Halvek | Success! | OK"


def test_browse_and_copy_run_no_planted_dll(tmp_path, monkeypatch, planted_dlls):
    arch = image_arch(HALVEK)
    infile = tmp_path / "in.bin"
    infile.write_bytes(bytes(range(256)) * 80)
    # The driver, in its own folder, starts the program with the current folder of the run.
    monkeypatch.setenv("WINEDLLOVERRIDES", OVERRIDES)
    copies = {}
    for kind, planted in (("alone", None), ("planted", planted_dlls(arch))):
        exe = plant_beside(HALVEK, tmp_path / kind, planted)
        outfile = tmp_path / f"out-{kind}.bin"
        script = [("realclick 1000", "ok"), (f"filedialog {win(infile)}", "ok"), ("text 1009", win(infile)),
                  ("realclick 1001", "ok"), (f"filedialog {win(outfile)}", "ok"), ("text 1010", win(outfile)),
                  ("scale 0", "ok"), ("set 1002 512", "ok"), ("set 1003 3", "ok"), ("set 1011 0", "ok"),
                  ("set 1004 20", "ok"), ("realclick 1016", "ok"), ("box", SUCCESS), ("ready", "ok"),
                  ("exit", "0")]
        assert drive(exe, [step for step, _ in script], fresh=True) == [("start", "Halvek")] + script, kind
        copies[kind] = outfile.read_bytes()
    assert copies["planted"] == copies["alone"] == infile.read_bytes()[3:3 + 20 * 512]   # Skip counts bytes at scale 0
    assert markers(tmp_path / "planted") <= allowed_markers(HALVEK, arch)
