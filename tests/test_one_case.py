"""One case in one line, as the README shows it: pytest from the checkout's
root, with none of the variables that ctest sets."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CTEST_VARIABLES = ("WINE_RUN", "WINEPREFIX", "PYTHONPATH")


def test_one_pytest_case_runs_without_variables():
    env = {name: value for name, value in os.environ.items()
           if name not in CTEST_VARIABLES and not name.endswith("_EXE")}
    result = subprocess.run(["pytest", "-q", "phonetic/tests/test_phonetic.py", "-k", "Hello"],
                            cwd=ROOT, env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert " passed" in result.stdout.splitlines()[-1]
