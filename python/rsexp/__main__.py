"""python -m rsexp FILE: the H of the series in FILE, printed as the line
`H = 0.900459` of the program's report, for a quick look from a shell that
has the package but not the program."""
import argparse
import os
import sys
import warnings

from . import hurst, read


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m rsexp",
        description="Print the Hurst exponent H of the series in FILE as the line of rsexp's "
                    "report (H = 0.900459). The series is read as the program reads it.")
    parser.add_argument("file", metavar="FILE", help="the series: numbers separated by white space")
    name = parser.parse_args(argv).file
    try:
        # Where reading stopped short of the end, read() warns; here that is
        # one plain line on the error stream, not a warning with its source.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            series = read(name)
        for warning in caught:
            print(f"python -m rsexp: {warning.message}", file=sys.stderr)
        h = hurst(series)
    except OSError as error:
        reason = error.strerror or str(error)
        return f"python -m rsexp: cannot read {name}: {reason}"
    except ValueError as error:  # too few values, no number at all, or a NUL in the name
        said = str(error)
        return f"python -m rsexp: {said if said.startswith(name + ': ') else f'{name}: {said}'}"
    except MemoryError:
        return f"python -m rsexp: {name}: not enough memory for the analysis"
    # The program writes H with six significant digits in C's %g form
    # (std::to_chars, general, precision 6), which Python's %g matches.
    try:
        print("H = %.6g" % h)
        if sys.stdout is not None:
            sys.stdout.flush()  # here, where a failed write can still be told
    except OSError as error:  # a full disk, a pipe closed early
        # The line stays in the stream's buffer, and the interpreter flushes
        # it again on its way out, with a traceback and status 120 when that
        # fails too: the null device takes it instead.
        try:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, sys.stdout.fileno())
            os.close(null)
        except (OSError, ValueError):
            pass
        return f"python -m rsexp: cannot write the result: {error.strerror or error}"
    return 0


if __name__ == "__main__":
    sys.exit(main())
