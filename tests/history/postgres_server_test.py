# SPDX-License-Identifier: Apache-2.0
"""The tests' PostgreSQL server does not outlive the test that started it:
a test process killed with SIGKILL (no atexit, no finally) leaves neither a
running server nor its folder."""

import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# A test process: starts a server, says where it is, then waits to be killed.
CHILD = f"""
import os, sys, time
sys.path.insert(0, {HERE!r})
import postgres_server
server = postgres_server.Server()
if not server.start():
    print("skip", server.skip_reason, flush=True)
    sys.exit(0)
with open(os.path.join(server.folder, "data", "postmaster.pid")) as f:
    pid = f.readline().strip()
print("started", pid, server.folder, flush=True)
time.sleep(600)
"""


def running(pid):
    """Whether the process runs (a zombie no longer serves anything)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class KilledTest(unittest.TestCase):
    def test_server_and_folder_gone_after_sigkill(self):
        child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        try:
            line = child.stdout.readline().split(maxsplit=2)
            if line and line[0] == "skip":
                self.skipTest(" ".join(line[1:]))
            self.assertEqual(line[:1], ["started"], child.stderr.read() if child.poll() is not None else line)
            pid, folder = int(line[1]), line[2].strip()
            self.assertTrue(running(pid), "the server is not running before the kill")
            self.assertTrue(os.path.isdir(folder))
        finally:
            child.kill()
            child.communicate()
        deadline = time.monotonic() + 60
        while (running(pid) or os.path.exists(folder)) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(running(pid), f"the server (pid {pid}) outlived the killed test")
        self.assertFalse(os.path.exists(folder), f"{folder} outlived the killed test")


if __name__ == "__main__":
    unittest.main(verbosity=2)
