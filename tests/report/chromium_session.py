# SPDX-License-Identifier: Apache-2.0
"""Debian's headless Chromium, driven by Selenium through Debian's chromedriver.

The driver and the browser are named explicitly, so Selenium never looks for
(or downloads) a driver of its own. Each page opens in a tab of its own with
the network off; what it reported while loading (console errors, uncaught
exceptions, blocked or failed loads) and every request it made come from the
browser and performance logs.
"""

import base64
import io
import json
import os
import shutil
import tempfile

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"

FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-quic",
    "--window-size=1280,2000",
]


class PageLoad:
    """What one page did while it loaded."""

    def __init__(self, url):
        self.url = url
        self.console_errors = []   # console.error calls, uncaught exceptions, blocked loads
        self.requests = []         # every URL the page asked for, the page itself included
        self.failed_requests = []

    def problems(self):
        return self.console_errors + self.failed_requests


class Browser:
    def __init__(self):
        for path in (CHROMEDRIVER, CHROMIUM):
            if not os.access(path, os.X_OK):
                # Checked here so that Selenium never falls back on fetching a driver.
                raise RuntimeError(f"{path} is missing: scripts/bootstrap.sh installs chromium and chromium-driver")
        self.profile = tempfile.mkdtemp(prefix="report-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in FLAGS:
            options.add_argument(flag)
        options.add_argument(f"--user-data-dir={self.profile}")
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(60)
        self._first_tab = self.driver.current_window_handle

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def load(self, url):
        """Opens `url` offline in a new tab; returns (tab, PageLoad) once it has loaded."""
        if self.driver.current_window_handle != self._first_tab or self.driver.current_url != "about:blank":
            self.driver.switch_to.new_window("tab")
        tab = self.driver.current_window_handle
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": True, "latency": 0, "downloadThroughput": -1,
                                     "uploadThroughput": -1})
        self._drain()
        self.driver.get(url)
        # Give late reports (a failed image, a console call after load) a moment to arrive.
        self.driver.execute_async_script("setTimeout(arguments[0], 300)")
        return tab, self._collect(url, tab)

    def _drain(self):
        self.driver.get_log("browser")
        self.driver.get_log("performance")

    def _collect(self, url, tab):
        """What the tab reported. The performance log also holds what other
        targets of the browser did (its own new-tab page, say): those are not
        the page's."""
        load = PageLoad(url)
        for entry in self.driver.get_log("browser"):
            if entry["level"] == "SEVERE":
                load.console_errors.append(entry["message"])
        for entry in self.driver.get_log("performance"):
            logged = json.loads(entry["message"])
            if logged.get("webview") != tab:
                continue
            message = logged["message"]
            method, params = message.get("method"), message.get("params", {})
            if method == "Network.requestWillBeSent":
                load.requests.append(params["request"]["url"])
            elif method == "Network.loadingFailed":
                load.failed_requests.append(params.get("errorText", "failed"))
        return load

    def evaluate(self, tab, expression):
        """The value of a JavaScript expression in the tab's page."""
        self.driver.switch_to.window(tab)
        return self.driver.execute_script(f"return ({expression});")

    def screenshot(self, tab, x, y, width, height, scale=1):
        """A part of the page as a PIL image, also beyond the window. Only the tab
        in front is painted, so the page's tab is brought there first."""
        self.driver.switch_to.window(tab)
        self.driver.execute_cdp_cmd("Page.bringToFront", {})
        clip = {"x": x, "y": y, "width": width, "height": height, "scale": scale}
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot",
                                           {"format": "png", "captureBeyondViewport": True, "clip": clip})
        return Image.open(io.BytesIO(base64.b64decode(data["data"])))


def distinct_colours(image):
    """How many different pixel values the image holds."""
    return len(set(image.convert("RGBA").getdata()))
