"""Runs the shipped programs under Wine for the end-to-end tests.

The tests are started by ctest, which sets WINE_RUN (tests/wine-run) and
WINEPREFIX (the build tree's private prefix).
"""
import os
import subprocess
from dataclasses import dataclass

WINE_RUN = os.environ.get("WINE_RUN", os.path.join(os.path.dirname(__file__), "wine-run"))


@dataclass
class Run:
    rc: int        # as Linux sees it: -1 reads as 255
    out: bytes     # standard output, byte for byte (text mode writes CR LF)
    err: bytes


def run(program, *args, cwd=None, timeout=60, preexec_fn=None):
    """Runs program with args under Wine; a hang fails through wine-run's timeout.
    preexec_fn runs in the child before Wine starts (limits, signals)."""
    proc = subprocess.run(
        [WINE_RUN, "--timeout", str(timeout), program, *args],
        cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout + 30, preexec_fn=preexec_fn)
    return Run(proc.returncode, proc.stdout, proc.stderr)


def crlf(text):
    """The bytes a text-mode stream writes for text: LF becomes CR LF."""
    data = text.encode("latin-1") if isinstance(text, str) else text
    return data.replace(b"\n", b"\r\n")
