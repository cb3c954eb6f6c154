"""phonetic.exe under Wine: exact output bytes and exit code 0, as users run it."""
import os

import pytest

from winetest import LOST_OUTPUTS, crlf, run, run_to_lost_output

PHONETIC = os.environ["PHONETIC_EXE"]

CASES = [
    ([], "Need some input dude!\n"),
    (["Hello", "42"], "Hello = HOTEL ECHO LIMA LIMA OSCAR\n42 = FOUR TWO\n"),
    (["ab", "9"], "ab = ALPHA BRAVO\n9 = NINER\n"),
    (["Hello World"], "Hello World = HOTEL ECHO LIMA LIMA OSCAR   WHISKY OSCAR ROMEO LIMA DELTA\n"),
    ([""], " = \n"),
    (["-x", "/?"], "-x = - X-RAY\n/? = / ?\n"),
    (["A-1"], "A-1 = ALPHA - ONE\n"),
    # An é given in the UTF-8 locale reaches the program as byte E9 (code page 1252).
    (["\u00e9t\u00e9"], "\xe9t\xe9 = \xe9 TANGO \xe9\n"),
    # The runtime expands no wildcards.
    (["*.exe"], "*.exe = * . ECHO X-RAY ECHO\n"),
]


@pytest.mark.parametrize("args,expected", CASES, ids=[repr(args) for args, _ in CASES])
def test_spells_each_argument(args, expected):
    result = run(PHONETIC, *args, cwd=os.path.dirname(PHONETIC))
    assert (result.out, result.err, result.rc) == (crlf(expected), b"", 0)


# Callers rely on status 0, so a lost output does not change it.
@pytest.mark.parametrize("kind", LOST_OUTPUTS)
def test_status_0_when_the_output_is_lost(kind):
    result = run_to_lost_output(kind, PHONETIC, "Hello", "42", cwd=os.path.dirname(PHONETIC))
    assert (result.err, result.rc) == (b"", 0)
