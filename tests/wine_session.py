#!/usr/bin/env python3
"""Starts or ends the Wine session that the end-to-end tests under Wine run in.

Usage: wine_session.py start|stop LOADER SERVER

LOADER is the Wine loader that runs the program (/usr/lib/wine/wine64), SERVER
the wineserver command beside it. WINEPREFIX names the Windows directory; it
is created on first use.

start: a server that stays up between programs (wineserver -p), then one
program, `cmd /c exit`, under it. That first program creates the prefix if it
is new and starts the session's services. What Wine prints while doing so goes
to a log beside the prefix, shown only if a step fails.

Started on demand, Debian's wineserver ends with its last program (-p0), so
every program a test runs would be a whole Wine session of its own: a new
server, wineboot and the services, which hold the test's error stream, then a
shutdown that the next test's program runs into. That costs seconds per run
on a busy machine and sometimes loses a program's output. In a new prefix,
Wine's own messages ("created the configuration directory") would also land
on the first test's error stream.

stop: ends every program of the session and the server.
"""
import os
import subprocess
import sys

QUIET = {"stdin": subprocess.DEVNULL, "timeout": 900}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__.split("\n\n")[1])
    action, loader, server = sys.argv[1:]
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        sys.exit("WINEPREFIX is not set")
    if action == "stop":
        # Exit status 1 only says that no server was running.
        subprocess.run([server, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **QUIET)
        return 0

    os.makedirs(prefix, exist_ok=True)
    log_name = prefix.rstrip("/") + "-session.log"
    with open(log_name, "wb") as log:
        # A server left from an earlier run may be one that ends with its last
        # program; the session must have one that stays.
        subprocess.run([server, "-k"], stdout=log, stderr=log, **QUIET)
        # The server keeps the stream it was started with: not the test's.
        steps = [("start the server", [server, "-p"]),
                 ("boot the session", [loader, "cmd", "/c", "exit"])]
        for what, cmd in steps:
            log.write(f"$ {' '.join(cmd)}\n".encode())
            log.flush()
            code = subprocess.run(cmd, stdout=log, stderr=log, **QUIET).returncode
            if code != 0:
                log.close()
                sys.stdout.write(open(log_name, encoding="utf-8", errors="replace").read())
                sys.exit(f"Wine session: could not {what} (status {code}); log in {log_name}")
    print(f"Wine session up in {prefix}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
