# SPDX-License-Identifier: Apache-2.0
"""A PostgreSQL server of the tests' own: initdb and pg_ctl from
`pg_config --bindir`, run as an unprivileged user (the server refuses root),
listening on a Unix socket in a temporary folder only, stopped and removed
when the tests end, even when they fail, and by a watchdog of its own
(postgres_watchdog.py) when the test process is killed. Nothing of the
machine's own clusters is touched."""

import atexit
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile

USER = "otphist"  # the cluster's superuser, as initdb names it


def _bindir():
    try:
        out = subprocess.run(["pg_config", "--bindir"], capture_output=True, check=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return None
    path = out.stdout.decode().strip()
    return path if os.path.isfile(os.path.join(path, "initdb")) else None


class Server:
    """Start with start(); skip_reason says why a server cannot run here."""

    def __init__(self):
        self.folder = None
        self.skip_reason = None
        self.uri = None
        self._as = []
        self._watchdog = None
        self._lifeline = None

    def start(self):
        bindir = _bindir()
        if bindir is None:
            self.skip_reason = "no PostgreSQL server binaries (pg_config --bindir has no initdb)"
            return False
        self.folder = tempfile.mkdtemp(prefix="otptool-pg-")
        atexit.register(self.stop)
        data, sockets = os.path.join(self.folder, "data"), os.path.join(self.folder, "sockets")
        os.mkdir(data)
        os.mkdir(sockets)
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for p in (self.folder, data, sockets):
                os.chown(p, nobody.pw_uid, nobody.pw_gid)
            self._as = ["setpriv", "--reuid", str(nobody.pw_uid), "--regid", str(nobody.pw_gid), "--clear-groups"]
        self._pg_ctl = [os.path.join(bindir, "pg_ctl"), "-D", data]
        self._start_watchdog()
        env = dict(os.environ, LC_ALL="C", TZ="UTC")
        initdb = self._as + [os.path.join(bindir, "initdb"), "-D", data, "-U", USER, "--auth=trust",
                             "--no-sync", "-E", "UTF8", "--locale=C"]
        result = subprocess.run(initdb, capture_output=True, env=env, timeout=120, cwd=self.folder)
        if result.returncode != 0:
            self.skip_reason = "initdb failed: " + result.stderr.decode(errors="replace")[-300:]
            return False
        # Shared memory as files in the data folder, so that nothing of the
        # server outlives the folder (POSIX segments would stay in /dev/shm).
        options = (f"-c listen_addresses='' -k {sockets} -c fsync=off -c max_connections=40 "
                   "-c dynamic_shared_memory_type=mmap")
        result = subprocess.run(self._as + self._pg_ctl + ["-w", "-t", "60", "-l", os.path.join(self.folder, "log"),
                                                           "-o", options, "start"],
                                capture_output=True, env=env, timeout=120, cwd=self.folder)
        if result.returncode != 0:
            self.skip_reason = "pg_ctl start failed: " + result.stderr.decode(errors="replace")[-300:]
            return False
        self._started = True
        self.sockets = sockets
        self.bindir = bindir
        self.uri = f"postgresql:///postgres?host={sockets}&user={USER}"
        return True

    def _start_watchdog(self):
        """The watchdog holds the pipe's read end; this process alone holds
        the write end (os.pipe's ends are not inherited: neither the server
        nor any other child keeps it open), so its end, however it comes,
        closes the pipe and the watchdog stops the server and removes the
        folder."""
        read_end, self._lifeline = os.pipe()
        try:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "postgres_watchdog.py")
            self._watchdog = subprocess.Popen(
                [sys.executable, script, self.folder, *self._as, *self._pg_ctl, "-m", "immediate", "-w", "stop"],
                stdin=read_end, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True, cwd="/")
        finally:
            os.close(read_end)

    def new_database(self, name):
        """A new empty database's URI."""
        subprocess.run([os.path.join(self.bindir, "createdb"), "-h", self.sockets, "-U", USER, name],
                       check=True, capture_output=True, timeout=60)
        return f"postgresql:///{name}?host={self.sockets}&user={USER}"

    def psql(self, database, sql):
        out = subprocess.run([os.path.join(self.bindir, "psql"), "-h", self.sockets, "-U", USER, "-d", database,
                              "-At", "-v", "ON_ERROR_STOP=1", "-c", sql], check=True, capture_output=True, timeout=60)
        return out.stdout.decode()

    def stop(self):
        if self.folder is None:
            return
        if getattr(self, "_started", False):
            subprocess.run(self._as + self._pg_ctl + ["-m", "fast", "-w", "stop"], capture_output=True, timeout=60,
                           cwd=self.folder)
            self._started = False
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None
        if self._lifeline is not None:
            os.close(self._lifeline)
            self._lifeline = None
            self._watchdog.wait(timeout=60)
