"""Defaults for running a suite's pytest file by hand, as ctest would:

    pytest ostrel/tests/test_ostrel.py -k banner

ctest starts each suite with its variables (the programs under test, the Wine
prefix, wine-run); when they are missing, the ones that the build trees under
build/ give the named files' tests are taken. A variable already set wins.
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(ROOT, "tests")
TREES = ("win64", "win32", "native", "linux")

sys.path.insert(0, TOOLS)   # winetest


def tree_environments(tree):
    """(command, {variable: value}) of each test of a build tree."""
    try:
        listing = subprocess.run(["ctest", "--test-dir", os.path.join(ROOT, "build", tree), "--show-only=json-v1"],
                                 capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    tests = []
    for test in json.loads(listing).get("tests", []):
        environment = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment.update(item.split("=", 1) for item in prop["value"] if "=" in item)
        tests.append((test.get("command", []), environment))
    return tests


# Set when this run started the prefix's persistent server itself.
_started_server = []


def pytest_configure(config):
    if "WINE_RUN" in os.environ:
        return   # started by ctest
    scripts = {os.path.realpath(arg.split("::", 1)[0]) for arg in config.args}
    for tree in TREES:
        for command, environment in tree_environments(tree):
            if scripts & {os.path.realpath(word) for word in command}:
                for name, value in environment.items():
                    os.environ.setdefault(name, value)
    # As ctest does with its wine.setup test: one persistent server with Wine's
    # services already up, so that the first program of the run does not meet
    # them starting (a window that has just lost activation, say).
    if "WINE_RUN" in os.environ:
        subprocess.run([os.environ["WINE_RUN"], "--setup"], check=True)
        _started_server.append(os.environ["WINE_RUN"])


def pytest_unconfigure(config):
    for wine_run in _started_server:
        subprocess.run([wine_run, "--stop"], check=False)
