"""A program's own stack protector guard (its stackguard.c), in a probe built
as the programs are (stackguard_probe.c): seeded from the system's random
source after the first constructor and before the entry point, differently
on each run, with none of the crypto API's libraries loaded; and a smashed
stack ends the process at once with STATUS_STACK_BUFFER_OVERRUN (0xC0000409),
nothing written.
"""
import os
import re

from winetest import run

PROBE = os.environ["GUARD_PROBE"]
STACK_BUFFER_OVERRUN = 0xC0000409


def test_the_guard_is_seeded_anew_on_each_run_before_the_entry_point_and_loads_no_crypto_library():
    seen = []
    for _ in range(4):
        result = run(PROBE)
        assert (result.rc, result.err) == (0, b"")
        match = re.fullmatch(rb"before ([0-9a-f]+) after ([0-9a-f]+) loaded (\S+)\r\n", result.out)
        assert match, result.out
        seen.append((int(match[1], 16), int(match[2], 16), match[3]))
    befores, afters, loaded = zip(*seen)
    assert len(set(befores)) == 1                  # the fixed value the first constructor sees
    assert befores[0] not in afters and 0 not in afters
    assert len(set(afters)) == len(afters)         # a new guard each run
    assert set(loaded) == {b"none"}


def test_a_smashed_stack_ends_the_process_with_stack_buffer_overrun_and_writes_nothing():
    result = run(PROBE, "smash")
    assert (result.rc, result.out, result.err) == (STACK_BUFFER_OVERRUN & 0xFF, b"", b"")
    # The whole code, as a Windows parent sees it; the child shares its console and writes nothing.
    result = run(PROBE, "child")
    assert (result.rc, result.out, result.err) == (0, b"exit c0000409\r\n", b"")
