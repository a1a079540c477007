"""python -m rsexp FILE: the report's H line, or a message and a failing exit status."""
import pathlib
import subprocess
import sys

import pytest

NILE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "nile.txt"


def run(tmp_path, *arguments):
    # From an empty folder, so that the package comes from sys.path as the
    # test process has it (its PYTHONPATH or its site-packages), not from here.
    return subprocess.run([sys.executable, "-m", "rsexp", *arguments], cwd=tmp_path,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("name, text, line", [
    (str(NILE), None, "H = 0.900459"),  # README's figure
    ("four values.txt", "1 2 3 4\n", "H = 1.31688"),  # a name relative to the working folder
])
def test_prints_the_reports_h_line(name, text, line, tmp_path):
    if text is not None:
        (tmp_path / name).write_text(text)
    done = run(tmp_path, name)
    assert (done.returncode, done.stdout, done.stderr) == (0, line + "\n", "")


@pytest.mark.parametrize("arguments, status, message", [
    (["missing.txt"], 1, "python -m rsexp: cannot read missing.txt: No such file or directory"),
    (["."], 1, "python -m rsexp: cannot read .: Is a directory"),
    (["three.txt"], 1, "python -m rsexp: three.txt: the calculation requires at least 4 values, "
                       "not 3"),
    (["short.txt"], 1, "python -m rsexp: short.txt: the calculation requires at least 4 values, "
                       "not 2"),
    (["prices.csv"], 1, 'python -m rsexp: prices.csv: stopped at line 1: "date,price" is not a '
                        "number (a header?)\n"),
    ([], 2, "the following arguments are required: FILE"),
    (["a.txt", "b.txt"], 2, "unrecognized arguments: b.txt"),
])
def test_unusable_files_fail_with_a_message(arguments, status, message, tmp_path):
    (tmp_path / "three.txt").write_text("1 2 3\n")
    (tmp_path / "short.txt").write_text("1 2 x 4 5\n")  # the reader stops at x
    (tmp_path / "a.txt").write_text("1 2 3 4\n")
    (tmp_path / "prices.csv").write_text("date,price\n2020-01-02,3.5\n")
    done = run(tmp_path, *arguments)
    assert (done.returncode, done.stdout) == (status, "")
    assert message in done.stderr


def test_says_where_reading_stopped_and_goes_on(tmp_path):
    (tmp_path / "cut.txt").write_text("1 2\n3 4\nend\n5\n")
    done = run(tmp_path, "cut.txt")
    assert (done.returncode, done.stdout) == (0, "H = 1.31688\n")
    assert done.stderr == ('python -m rsexp: cut.txt: stopped at line 3: "end" is not a number; '
                           "the 4 values before it were read\n")
