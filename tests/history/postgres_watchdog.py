# SPDX-License-Identifier: Apache-2.0
"""postgres_watchdog.py FOLDER STOP-COMMAND...

Started by the tests' PostgreSQL server helper with the read end of a pipe
as its standard input, in a session of its own. The test process alone holds
the write end, so the pipe closes when that process ends, however it ends
(killed with SIGKILL included). Then the watchdog stops the server with
STOP-COMMAND (pg_ctl stop -m immediate, as the server's user) and removes
FOLDER."""

import os
import shutil
import signal
import subprocess
import sys


def main():
    folder, stop = sys.argv[1], sys.argv[2:]
    # The test's terminal or process group may be signalled as the test ends:
    # the watchdog still has to clean up after it.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_IGN)
    while os.read(0, 4096):
        pass
    if os.path.exists(os.path.join(folder, "data", "postmaster.pid")):
        subprocess.run(stop, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60, cwd="/")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
