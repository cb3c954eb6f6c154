"""Runs the shipped programs under Wine for the end-to-end tests.

The tests are started by ctest, which sets WINE_RUN (tests/wine-run),
WINEPREFIX (the build tree's private prefix) and the paths of the test-only
helpers that the build made (NAME_EXE, see copy_test_tool).
"""
import functools
import os
import pty
import re
import shutil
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
    proc = _wine_run(program, args, cwd, timeout,
                     stdin=subprocess.DEVNULL, capture_output=True, preexec_fn=preexec_fn)
    return Run(proc.returncode, proc.stdout, proc.stderr)


def _wine_run(program, args, cwd, timeout, **streams):
    """program under wine-run with its timeout; the wait here only backs that up."""
    return subprocess.run([WINE_RUN, "--timeout", str(timeout), program, *args],
                          cwd=cwd, timeout=timeout + 30, **streams)


@functools.lru_cache(maxsize=None)
def wine_major():
    """The major version of the Wine that runs the tests: 8 on Debian 12, 10 on Debian 13."""
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True, check=True).stdout
    return int(re.match(r"wine-(\d+)", version).group(1))


def crlf(text):
    """The bytes a text-mode stream writes for text: LF becomes CR LF."""
    data = text.encode("latin-1") if isinstance(text, str) else text
    return data.replace(b"\n", b"\r\n")


def copy_test_tool(name, directory):
    """Copies NAME.exe, a test-only helper that the build made, into directory;
    its path there. ctest names the built file in NAME_EXE (FACTS_EXE, HOLDER_EXE, ...)."""
    variable = f"{name.upper()}_EXE"
    built = os.environ.get(variable)
    if not built:
        raise RuntimeError(f"{variable} does not name the built {name}.exe")
    return shutil.copy(built, os.path.join(directory, f"{name}.exe"))


def copy_pipe_server(directory):
    """pipe_server.exe (a named pipe whose server never writes) in directory; its path."""
    return copy_test_tool("pipe_server", directory)


def copy_holder(directory):
    """holder.exe (holds a file open for writing while a program runs) in directory; its path."""
    return copy_test_tool("holder", directory)


# Standard outputs that take nothing: a full device, and a pipe whose reader
# closed its end before anything was written.
LOST_OUTPUTS = ["full device", "closed pipe"]


def run_to_lost_output(kind, program, *args, cwd=None, timeout=60):
    """Runs program as run() does, its standard output on a sink of LOST_OUTPUTS."""
    if kind == "full device":
        sink = os.open("/dev/full", os.O_WRONLY)
    else:
        reader, sink = os.pipe()
        os.close(reader)
    try:
        proc = _wine_run(program, args, cwd, timeout, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.PIPE)
    finally:
        os.close(sink)
    return Run(proc.returncode, b"", proc.stderr)


def run_with_console(program, *args, cwd=None, timeout=60):
    """Runs program as run() does, but with a terminal as standard input, so that
    Wine gives it a console (CON opens); its output is still captured."""
    master, terminal = pty.openpty()
    try:
        proc = _wine_run(program, args, cwd, timeout, stdin=terminal, capture_output=True)
    finally:
        os.close(terminal)
        os.close(master)
    return Run(proc.returncode, proc.stdout, proc.stderr)
