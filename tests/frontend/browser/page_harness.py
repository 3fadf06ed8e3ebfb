"""Runs trimvex-ui and drives its page in Debian's headless Chromium (nothing is downloaded).

The program runs with its own HOME and XDG folders under a temporary directory, so a test never
touches the real undo history. Under Wine the same program is the .exe started through
scripts/wine_run.sh, and the paths typed into the page are Wine's Z: names of the same files.
"""
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ADDRESS = re.compile(r"trimvex-ui: (http://(127\.0\.0\.1|localhost|\[::1\]):(\d+)/)#token=([A-Za-z0-9_\-]+)")


class Server:
    """One trimvex-ui process; stop() and start() again keep its data folders (a restart)."""

    def __init__(self, binary, root, wine_run=None):
        self.binary = binary
        self.wine_run = wine_run
        self.root = root
        self.env = dict(os.environ)
        for name in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            folder = os.path.join(root, name.lower())
            os.makedirs(folder, mode=0o700, exist_ok=True)
            self.env[name] = folder
        self.env.pop("BROWSER", None)
        # Under Wine the program keeps its data under LOCALAPPDATA, which Wine takes from its own
        # profile over the Unix environment: it is set on the Windows side, through cmd.
        self.app_data = os.path.join(root, "localappdata")
        os.makedirs(self.app_data, exist_ok=True)
        self.process = None
        self.log = []

    def start(self, *paths):
        command = [self.binary, "--no-browser", *paths]
        if self.wine_run:
            # (cmd splits at spaces: the temporary folders here have none.)
            command = [self.wine_run, "cmd", "/c", "set", "LOCALAPPDATA=" + self.path(self.app_data) + "&&",
                       self.path(self.binary), "--no-browser", *map(self.path, paths)]
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, errors="replace", start_new_session=True)
        found = {}
        done = threading.Event()

        stdout = self.process.stdout

        def read():
            try:
                for line in stdout:
                    self.log.append(line)
                    match = ADDRESS.search(line)
                    if match and not done.is_set():
                        found["base"], found["port"], found["token"] = match.group(1), int(match.group(3)), match.group(4)
                        done.set()
            finally:
                # Closed here, at the end of the output: under Wine the Wine server may hold the
                # pipe open a while after the program ends, and stop() must not wait for it.
                stdout.close()
                done.set()

        threading.Thread(target=read, daemon=True).start()
        if not done.wait(120) or "base" not in found:
            self.stop()
            raise RuntimeError("trimvex-ui printed no address:\n" + "".join(self.log))
        self.base = found["base"].replace("localhost", "127.0.0.1")
        self.port = found["port"]
        self.token = found["token"]
        self.url = self.base + "#token=" + self.token
        return self

    def stop(self):
        if not self.process:
            return
        if self.process.poll() is None:
            # The program and, under Wine, cmd and the Wine loader around it are one process group.
            # Wine turns SIGINT into the console's Ctrl+C for the program.
            os.killpg(self.process.pid, signal.SIGINT if self.wine_run else signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        code = self.process.returncode
        self.process = None
        return code

    def path(self, unix_path):
        """The name of a file as the program sees it."""
        if self.wine_run:
            return "Z:" + unix_path.replace("/", "\\")
        return unix_path

    # The API, as the page calls it (the tests read results the page does not show as bytes).
    def get(self, path, raw=False):
        request = urllib.request.Request(self.base.rstrip("/") + path, headers={"X-Trimvex-Token": self.token})
        with urllib.request.urlopen(request, timeout=30) as answer:
            data = answer.read()
        return data if raw else json.loads(data)

    def rows(self):
        out = []
        while True:
            page = self.get("/api/rows?from=%d&count=500" % len(out))
            out += page["rows"]
            if not page["rows"] or len(out) >= page["total"]:
                return out

    def post(self, path, body):
        request = urllib.request.Request(
            self.base.rstrip("/") + path, data=json.dumps(body).encode(), method="POST",
            headers={"X-Trimvex-Token": self.token, "Content-Type": "application/json",
                     "Origin": self.base.rstrip("/")})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read())


def browser(download_dir=None):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="trimvex-chromium-")
    for argument in ("--headless=new", "--disable-gpu", "--user-data-dir=" + profile, "--no-first-run",
                     "--disable-background-networking", "--window-size=1366,900", "--force-device-scale-factor=1",
                     "--disable-dev-shm-usage",
                     "--disable-features=Translate,MediaRouter", "--password-store=basic"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if download_dir:
        options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                                  "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(30)
    driver.profile_dir = profile
    return driver


def close_browser(driver):
    try:
        driver.quit()
    finally:
        shutil.rmtree(driver.profile_dir, ignore_errors=True)


def wait_until(condition, timeout=60, what="condition", interval=0.1):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except (StaleElementReferenceException, WebDriverException, KeyError, ValueError) as error:
            last = error
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what + (": " + str(last) if last else ""))


# What the table shows: the rows in sight, as the page drew them.
ROWS_SCRIPT = """
return [...document.querySelectorAll('#table .tr:not([hidden])')].map((r) => ({
  id: Number(r.dataset.id), state: r.dataset.state,
  name: r.querySelector('.name-text').textContent,
  before: r.querySelector('.c-bytes_in').title, after: r.querySelector('.c-bytes_out').title,
  afterText: r.querySelector('.c-bytes_out').textContent, mode: r.querySelector('.c-mode').textContent,
  status: r.querySelector('.c-state').textContent, top: r.getBoundingClientRect().top,
})).sort((a, b) => a.top - b.top);
"""


def shown_rows(driver):
    return driver.execute_script(ROWS_SCRIPT)


def exact(text):
    """'12,345 bytes' -> 12345; '' -> None."""
    digits = re.sub(r"[^0-9]", "", text or "")
    return int(digits) if digits else None


def row_element(driver, row_id):
    return driver.find_element(By.CSS_SELECTOR, '#table .tr[data-id="%d"]' % row_id)


def open_page(driver, server):
    driver.get(server.url)
    wait_until(lambda: driver.execute_script("return document.body.dataset.ready === 'true'"), 30, "the page to start")
    wait_until(lambda: driver.find_element(By.ID, "connection").get_attribute("data-status") == "live", 30,
               "the event stream")


def drop_file(driver, name, data):
    """Drops a file on the page as a file manager would (a DataTransfer with a File)."""
    driver.execute_script("""
      const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], arguments[0], { type: 'image/png' }));
      for (const type of ['dragenter', 'dragover', 'drop'])
        window.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    """, name, base64.b64encode(data).decode())
