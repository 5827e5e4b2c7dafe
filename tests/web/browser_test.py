#!/usr/bin/env python3
"""The web page in a real browser, against real nodes on loopback.

Three headless nodes run as processes of the executable under test: two share files, the third
serves its web page. Headless Chromium opens the address the third printed, joins the other two
from the page alone (one typed into "Add", one connected from the host catcher), searches,
sees results from both, downloads one, watches its progress bar reach the end, and the file
must be byte for byte the one shared.

    browser_test.py SKARVION_EXECUTABLE [--screenshots DIR]

Exit code 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(why):
    print(f"SKIPPED: {why} (scripts/setup.sh installs chromium, chromium-driver and "
          "python3-selenium)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM:
    skip("chromium is not installed")
if not DRIVER:
    skip("chromedriver (chromium-driver) is not installed")

WAIT = 60  # seconds: a bound, never a pause; every wait ends as soon as its condition holds


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_profile(directory, settings, hosts=()):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "Skarvion.ini"), "w") as ini:
        ini.write("[Skarvion]\n")
        for key, value in settings.items():
            ini.write(f"{key}={value}\n")
    with open(os.path.join(directory, "skarvion.net"), "w") as net:
        for host in hosts:
            net.write(host + "\n")


class Node:
    def __init__(self, executable, profile):
        self.profile = profile
        self.log = open(os.path.join(profile, "stderr.txt"), "w+")
        self.process = subprocess.Popen([executable, "--headless", "--profile", profile],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=self.log)

    def said(self):
        self.log.flush()
        with open(self.log.name) as text:
            return text.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode


def wait_for(what, condition, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def settled(check):
    """The check, on a page whose tables may be drawn anew between two looks at them."""
    try:
        return check()
    except StaleElementReferenceException:
        return False


def act(action):
    """Does something to an element that the page may draw anew meanwhile."""
    wait_for("an element that stays put", lambda: settled(lambda: action() or True))


def browser(profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-default-apps", "--disable-dev-shm-usage", "--window-size=1360,940",
                 f"--user-data-dir={profile_dir}"):
        options.add_argument(flag)
    # Chromium's sandbox refuses to run as root; as anybody else it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    executable = sys.argv[1]
    shots = None
    if len(sys.argv) >= 4 and sys.argv[2] == "--screenshots":
        shots = sys.argv[3]
        os.makedirs(shots, exist_ok=True)

    root = tempfile.mkdtemp(prefix="skarvion-browser-")
    nodes = []
    driver = None
    try:
        # Two nodes that share files; both have songs the search will find.
        shared = {}
        ports = {}
        for name, files in (("b", {"Sunrise Boulevard.mp3": 3_000_000,
                                   "sunrise demo.mp3": 400_000, "notes.txt": 10}),
                            ("c", {"Sunrise over the Fjord.mp3": 1_500_000,
                                   "Sunrise (live).mp3": 900_000})):
            share = os.path.join(root, name + "-share")
            os.makedirs(share)
            for file_name, size in files.items():
                with open(os.path.join(share, file_name), "wb") as f:
                    f.write(os.urandom(size))
            shared[name] = share
            ports[name] = free_port()
            profile = os.path.join(root, name)
            write_profile(profile, {"port": ports[name], "keepupnet": 0, "webui": 0,
                                    "databasepath": share, "extlist": "mp3",
                                    "conspeed": 1000 if name == "b" else 56})
            nodes.append(Node(executable, profile))

        # The node whose page the browser opens; it knows C from its host file.
        downloads = os.path.join(root, "a-downloads")
        os.makedirs(downloads)
        profile_a = os.path.join(root, "a")
        write_profile(profile_a, {"port": free_port(), "keepupnet": 0,
                                  "webui_port": free_port(), "downloadpath": downloads},
                      hosts=[f"127.0.0.1:{ports['c']}"])
        a = Node(executable, profile_a)
        nodes.append(a)
        address = wait_for("the address of the web page", lambda: (
            re.search(r"web interface at (http://\S+)", a.said()) or [None, None])[1])
        # Every sharing node must have its files in its index before the search goes out.
        for node in nodes[:2]:
            wait_for("a listening node", lambda n=node: "running headless" in n.said())

        driver = browser(os.path.join(root, "chromium"))
        driver.get(address)
        wait = WebDriverWait(driver, WAIT)
        wait.until(lambda d: d.find_element(By.ID, "link-state").text == "Live")
        assert "token" not in driver.current_url, "the token stays in the address bar"

        def figure(name):
            return driver.find_element(By.ID, "f-" + name).text

        # Join the network from the page: B typed into "Add", C connected from the catcher.
        host_box = driver.find_element(By.ID, "host-text")
        host_box.send_keys(f"127.0.0.1:{ports['b']}", Keys.ENTER)
        wait.until(lambda d: [
            r for r in d.find_elements(By.CSS_SELECTOR, "#table-hosts tbody tr")
            if f":{ports['c']}" in r.text])
        act(lambda: [r for r in driver.find_elements(By.CSS_SELECTOR, "#table-hosts tbody tr")
                     if f":{ports['c']}" in r.text][0].click())
        driver.find_element(By.CSS_SELECTOR, '[data-command="hosts/connect"]').click()
        wait.until(lambda d: figure("connections") == "2")
        if shots:
            driver.save_screenshot(os.path.join(shots, "network.png"))

        # Search: Enter in the search box sends it.
        driver.find_element(By.CSS_SELECTOR, '.panes a[data-view="search"]').click()
        search = driver.find_element(By.ID, "search-text")
        search.send_keys("sunrise", Keys.ENTER)

        def result_rows(d):
            rows = d.find_elements(By.CSS_SELECTOR, "#table-results tbody tr[data-key]")
            found = [r.text for r in rows]
            holders = {name for name in ("b", "c")
                       if any(f"127.0.0.1:{ports[name]}:" in t for t in found)}
            return rows if len(rows) == 4 and holders == {"b", "c"} else None

        wait.until(result_rows)

        def size_header(d):
            return [th for th in d.find_elements(By.CSS_SELECTOR, "#table-results th")
                    if th.text.startswith("Size")][0]

        # Sorted by size, largest first: "Size" clicked twice, ascending and then descending.
        for arrow in ("\u25b2", "\u25bc"):
            act(lambda: size_header(driver).click())
            wait.until(lambda d: settled(lambda: arrow in size_header(d).text))
        first = "#table-results tbody tr[data-key]"
        wait.until(lambda d: settled(
            lambda: "Sunrise Boulevard.mp3" in d.find_element(By.CSS_SELECTOR, first).text))
        act(lambda: driver.find_element(By.CSS_SELECTOR, first).click())
        wait.until(lambda d: settled(
            lambda: "selected" in d.find_element(By.CSS_SELECTOR, first).get_attribute("class")))
        if shots:
            driver.save_screenshot(os.path.join(shots, "search.png"))

        # Download the selected result: the page turns to the downloads and its bar fills.
        driver.find_element(By.ID, "download-results").click()
        wait.until(lambda d: d.find_element(By.ID, "view-downloads").is_displayed())

        def finished_bar(d):
            for row in d.find_elements(By.CSS_SELECTOR, "#table-downloads tbody tr[data-key]"):
                if "Sunrise Boulevard.mp3" not in row.text:
                    continue
                bars = row.find_elements(By.CSS_SELECTOR, "[role=progressbar]")
                if bars and bars[0].get_attribute("aria-valuenow") == "100" and \
                        "Complete" in row.text and "finished" in row.get_attribute("class"):
                    return row
            return None

        wait.until(lambda d: settled(lambda: finished_bar(d)))
        if shots:
            driver.save_screenshot(os.path.join(shots, "downloads.png"))

        with open(os.path.join(shared["b"], "Sunrise Boulevard.mp3"), "rb") as f:
            original = f.read()
        target = os.path.join(downloads, "Sunrise Boulevard.mp3")
        with open(target, "rb") as f:
            copy = f.read()
        assert copy == original, f"the download differs: {len(copy)} of {len(original)} bytes"
        print("1 passed, 0 failed")
        return 0
    except Exception:
        if driver and shots:
            driver.save_screenshot(os.path.join(shots, "failure.png"))
        print("0 passed, 1 failed")
        raise
    finally:
        if driver:
            driver.quit()
        codes = [node.stop() for node in nodes]
        shutil.rmtree(root, ignore_errors=True)
        if any(code not in (0, None) for code in codes):
            print(f"a node ended with {codes}")


if __name__ == "__main__":
    sys.exit(main())
