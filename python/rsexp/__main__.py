"""python -m rsexp FILE: the H of the series in FILE, printed as the line
`H = 0.900459` of the program's report, for a quick look from a shell that
has the package but not the program."""
import argparse
import os
import sys

from . import hurst, read


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m rsexp",
        description="Print the Hurst exponent H of the series in FILE as the line of rsexp's "
                    "report (H = 0.900459). The series is read as the program reads it.")
    parser.add_argument("file", metavar="FILE", help="the series: numbers separated by white space")
    name = parser.parse_args(argv).file
    try:
        h = hurst(read(name))
    except OSError as error:
        reason = error.strerror or str(error)
        return f"python -m rsexp: cannot read {name}: {reason}"
    except ValueError as error:  # too few values, or a NUL in the name
        return f"python -m rsexp: {name}: {error}"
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
