"""Headless Chromium driven over the DevTools protocol on a pipe.

Chromium reads protocol commands from its descriptor 3 and writes replies
and events to descriptor 4, each message JSON ended by a NUL byte. A page
is opened in a fresh target with Runtime, Log, Network and Page enabled, so
that everything the page reports (console calls, uncaught exceptions,
browser log entries such as blocked or failed loads) and every request it
makes is collected while it loads.
"""

import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
    "--window-size=1280,2000",
]


def find_chromium():
    """The browser named by $CHROMIUM, or chromium on PATH."""
    path = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not path:
        raise RuntimeError("chromium not found on PATH (scripts/bootstrap.sh installs Debian's chromium), "
                           "or set CHROMIUM")
    return path


def running_as_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


class PageLoad:
    """What one page did while it loaded."""

    def __init__(self, url):
        self.url = url
        self.console_errors = []   # console.error/assert calls and uncaught exceptions
        self.log_errors = []       # browser log entries of level error (CSP, failed loads, ...)
        self.requests = []         # every URL the page asked for, the page itself included
        self.failed_requests = []

    def problems(self):
        return self.console_errors + self.log_errors + self.failed_requests


class Browser:
    def __init__(self, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="report-chromium-")
        commands_read, self._commands = os.pipe()
        self._replies, replies_write = os.pipe()
        # Above 3 and 4, so that moving them onto 3 and 4 in the child cannot clobber either.
        child_ends = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (commands_read, replies_write)]
        for fd in (commands_read, replies_write):
            os.close(fd)
        args = [find_chromium(), *FLAGS, f"--user-data-dir={self.profile}"]
        if running_as_root():
            args.append("--no-sandbox")  # Chromium refuses to start as root without it

        def give_pipes():
            os.dup2(child_ends[0], 3)
            os.dup2(child_ends[1], 4)

        self.process = subprocess.Popen(args + ["about:blank"], preexec_fn=give_pipes, pass_fds=(3, 4),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        for fd in child_ends:
            os.close(fd)
        self._targets = {}
        self._buffer = b""
        self._next_id = 0
        self._events = []

    def close(self):
        try:
            self._send_raw({"id": 0, "method": "Browser.close"})
            self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        os.close(self._commands)
        os.close(self._replies)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # The protocol

    def _send_raw(self, message):
        os.write(self._commands, json.dumps(message).encode() + b"\0")

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no reply from chromium")
            ready, _, _ = select.select([self._replies], [], [], left)
            if ready:
                chunk = os.read(self._replies, 1 << 20)
                if not chunk:
                    raise RuntimeError(f"chromium exited with status {self.process.poll()}")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self._send_raw(message)
        deadline = time.monotonic() + self.timeout
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self._events.append(reply)

    def _wait_for(self, method, session, deadline):
        while True:
            for i, event in enumerate(self._events):
                if event.get("method") == method and event.get("sessionId") == session:
                    return self._events.pop(i)
            self._events.append(self._receive(deadline))

    # Pages

    def load(self, url, offline=True):
        """Opens `url` in a new tab and returns (session, PageLoad) once it has loaded."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self._targets[session] = target
        for domain in ("Runtime", "Log", "Network", "Page"):
            self.call(f"{domain}.enable", session)
        if offline:
            self.call("Network.emulateNetworkConditions", session, offline=True, latency=0,
                      downloadThroughput=-1, uploadThroughput=-1)
        self._events = [e for e in self._events if e.get("sessionId") != session]
        self.call("Page.navigate", session, url=url)
        self._wait_for("Page.loadEventFired", session, time.monotonic() + self.timeout)
        # Give late reports (a failed image, a console call after load) a moment to arrive.
        self.evaluate(session, "new Promise(r => setTimeout(r, 300))", await_promise=True)
        return session, self._collect(session, url)

    def _collect(self, session, url):
        load = PageLoad(url)
        for event in [e for e in self._events if e.get("sessionId") == session]:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                load.console_errors.append(" ".join(str(a.get("value", a.get("description", "")))
                                                    for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                load.console_errors.append(params["exceptionDetails"].get("text", "exception"))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                load.log_errors.append(params["entry"].get("text", ""))
            elif method == "Network.requestWillBeSent":
                load.requests.append(params["request"]["url"])
            elif method == "Network.loadingFailed":
                load.failed_requests.append(params.get("errorText", "failed"))
        self._events = [e for e in self._events if e.get("sessionId") != session]
        return load

    def close_page(self, session):
        self.call("Target.closeTarget", targetId=self._targets.pop(session))
        self._events = [e for e in self._events if e.get("sessionId") != session]

    def evaluate(self, session, expression, await_promise=False):
        result = self.call("Runtime.evaluate", session, expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def screenshot(self, session, x, y, width, height, scale=1):
        """A part of the page as PNG bytes, also beyond the window. Only the tab in
        front is painted, so the page's tab is brought there first."""
        self.call("Page.bringToFront", session)
        clip = {"x": x, "y": y, "width": width, "height": height, "scale": scale}
        data = self.call("Page.captureScreenshot", session, format="png", captureBeyondViewport=True, clip=clip)
        return base64.b64decode(data["data"])
