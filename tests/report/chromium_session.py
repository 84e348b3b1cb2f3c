# SPDX-License-Identifier: Apache-2.0
"""Debian's headless Chromium, driven by Selenium through Debian's chromedriver.

The driver and the browser are named explicitly, so Selenium never looks for
(or downloads) a driver of its own. Each page opens in a tab of its own with
the network off; what it reported while loading (console errors, uncaught
exceptions, blocked or failed loads) and every request it made come from the
browser and performance logs.

Nothing here waits for a length of time: on a loaded machine any such wait is
too short. Each step waits for the event it needs (the load event, the end of
every request, a console line logged after the page's own, the viewport at
its new width, a frame painted), up to a bound that only a browser that has
stopped answering reaches.
"""

import base64
import io
import json
import os
import shutil
import tempfile
import time
import uuid

from PIL import Image
from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.chrome.service import Service

CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"
# The most any one wait may take: far beyond what a page of these tests needs on a busy machine.
PATIENCE = 240  # seconds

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


WIDEST_JS = """
const [width, count] = arguments;
const scrolls = e => { for (let p = e.parentElement; p; p = p.parentElement) {
    if (['auto', 'scroll', 'hidden'].includes(getComputedStyle(p).overflowX)) return true; } return false; };
const found = [];
for (const e of document.querySelectorAll('body *')) {
    const right = e.getBoundingClientRect().right;
    if (right > width + 0.5 && !scrolls(e)) {
        const cls = typeof e.className === 'string' ? e.className : e.className.baseVal;
        found.push([right, `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}${cls ? '.' + cls.split(' ').join('.') : ''}`
                    + ` (${Math.round(right)} px): ${(e.textContent || '').trim().slice(0, 100)}`]);
    }
}
return found.sort((a, b) => b[0] - a[0]).slice(0, count).map(f => f[1]);
"""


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
        self.driver.set_page_load_timeout(PATIENCE)
        self.driver.set_script_timeout(PATIENCE)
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
        """Opens `url` offline in a new tab; returns (tab, PageLoad) once everything it reported has arrived."""
        if self.driver.current_window_handle != self._first_tab or self.driver.current_url != "about:blank":
            self.driver.switch_to.new_window("tab")
        tab = self.driver.current_window_handle
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": True, "latency": 0, "downloadThroughput": -1,
                                     "uploadThroughput": -1})
        self._drain()
        self.driver.get(url)
        return tab, self._collect(url, tab)

    def _drain(self):
        self.driver.get_log("browser")
        self.driver.get_log("performance")

    def _collect(self, url, tab):
        """What the tab reported, read until all of it is in: the load event,
        an end (finished or failed) for every request the page made, and a
        console line this logs after the page has loaded, which the browser
        log holds only after every console line the page wrote before it. The
        performance log also holds what other targets of the browser did (its
        own new-tab page, say): those are not the page's."""
        load = PageLoad(url)
        mark = f"page-settled-{uuid.uuid4()}"
        self.driver.execute_script("console.info(arguments[0])", mark)
        loaded, marked, open_requests = False, False, set()
        deadline = time.monotonic() + PATIENCE
        while not (loaded and marked and not open_requests):
            if time.monotonic() > deadline:
                raise TimeoutError(f"{url}: no load event, an unfinished request or no console line after "
                                   f"{PATIENCE} s")
            for entry in self.driver.get_log("browser"):
                if mark in entry["message"]:
                    marked = True
                elif entry["level"] == "SEVERE":
                    load.console_errors.append(entry["message"])
            for entry in self.driver.get_log("performance"):
                logged = json.loads(entry["message"])
                if logged.get("webview") != tab:
                    continue
                message = logged["message"]
                method, params = message.get("method"), message.get("params", {})
                if method == "Page.loadEventFired":
                    loaded = True
                elif method == "Network.requestWillBeSent":
                    if params["requestId"] not in open_requests:  # a redirect keeps its request's id
                        load.requests.append(params["request"]["url"])
                    open_requests.add(params["requestId"])
                elif method == "Network.loadingFinished":
                    open_requests.discard(params["requestId"])
                elif method == "Network.loadingFailed":
                    open_requests.discard(params["requestId"])
                    load.failed_requests.append(params.get("errorText", "failed"))
            time.sleep(0.02)  # between reads of the logs only; the loop ends on the events above
        return load

    def next_frame(self, tab):
        """Returns once the tab, brought to the front, has painted a frame: a
        tab behind others paints nothing, so a screenshot of it before then
        may show what was there before."""
        self.driver.switch_to.window(tab)
        self.driver.execute_cdp_cmd("Page.bringToFront", {})
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")

    def emulate_width(self, tab, width, height=900):
        """Lays the tab's page out for a screen `width` CSS pixels wide (a phone's below 500) and returns once
        the page has its new width and has painted with it."""
        self.driver.switch_to.window(tab)
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": width < 500})
        # The media queries see the new width at once; the window's inner width may never, on a phone, when the
        # page is wider than the screen (the phone then zooms out): that is for the caller to see, not to wait for.
        deadline = time.monotonic() + PATIENCE
        while not self.driver.execute_script(f"return matchMedia('(width: {width}px)').matches"):
            if time.monotonic() > deadline:
                raise TimeoutError(f"the page's media never took the width {width} px")
            time.sleep(0.02)
        self.next_frame(tab)

    def misfits(self, tab, width, charts="svg", screenshot=None):
        """What keeps the tab's page, laid out for a screen `width` CSS pixels wide, from fitting it: a phone
        zooms out of a page wider than its screen (its window is then not `width` wide), the page scrolls
        sideways, or a chart (`charts`, a CSS selector) reaches past the edge. Empty when it fits. With
        `screenshot`, the page's first 6000 px are saved there."""
        self.emulate_width(tab, width)
        try:
            self.driver.execute_script("window.scrollTo(0, 0)")
            scroll, client, inner = self.driver.execute_script(
                "const e = document.documentElement; return [e.scrollWidth, e.clientWidth, window.innerWidth];")
            found = []
            if inner != width:
                found.append(f"the window is {inner} px wide, not {width}: {self.widest(tab, width)}")
            if scroll > client:  # the client width is less a scroll bar's, where one is drawn
                found.append(f"the page is {scroll} px wide in {client}: {self.widest(tab, client)}")
            for svg in self.driver.find_elements(By.CSS_SELECTOR, charts):
                if svg.rect["x"] + svg.rect["width"] > client:
                    found.append(f"a chart reaches {svg.rect['x'] + svg.rect['width']} px in {client}")
            if screenshot:
                height = min(6000, self.driver.execute_script("return document.documentElement.scrollHeight"))
                self.screenshot(tab, 0, 0, width, height).save(screenshot)
            return found
        finally:
            self.clear_width(tab)

    def widest(self, tab, width, count=3):
        """The elements reaching furthest beyond `width` CSS pixels that no scrolling box holds: what makes a page
        wider than a screen, as "tag#id.class (right edge px): text" lines."""
        self.driver.switch_to.window(tab)
        return self.driver.execute_script(WIDEST_JS, width, count)

    def clear_width(self, tab):
        self.driver.switch_to.window(tab)
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def evaluate(self, tab, expression):
        """The value of a JavaScript expression in the tab's page."""
        self.driver.switch_to.window(tab)
        return self.driver.execute_script(f"return ({expression});")

    def screenshot(self, tab, x, y, width, height, scale=1):
        """A part of the page as a PIL image, also beyond the window. Only the tab
        in front is painted, so the page's tab is brought there and painted first."""
        self.next_frame(tab)
        clip = {"x": x, "y": y, "width": width, "height": height, "scale": scale}
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot",
                                           {"format": "png", "captureBeyondViewport": True, "clip": clip})
        return Image.open(io.BytesIO(base64.b64decode(data["data"])))


def distinct_colours(image):
    """How many different pixel values the image holds."""
    return len(set(image.convert("RGBA").getdata()))
