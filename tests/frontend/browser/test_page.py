#!/usr/bin/python3
"""The page of trimvex-ui in a real browser, against the real program, on copies of corpus files.

  test_page.py --server build/asan/frontend/trimvex-ui --corpus ../shared/corpus --out build/asan/browser
               [--wine scripts/wine_run.sh] [--screenshots docs/screenshots]

Screenshots of the table and of the view are kept in --out (and, with --screenshots, copied there
for the README). With --wine the program is the Windows exe run under Wine through that script,
and the smaller set of cases runs.
"""
import argparse
import hashlib
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_harness import (Server, browser, close_browser, drop_file, exact, open_page, row_element,  # noqa: E402
                          shown_rows, wait_until)
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

ARGS = None

# A few small files of each kind: a lossy PNG photo crop, a palette diagram, a screenshot, an icon,
# a JPEG photo, and a 20-frame RGBA animation.
FILES = {
    "photo.png": "png/real/tango-icon-address-book-new-128-rsvg-convert.png",
    "icon.png": "png/real/tango-icon-address-book-new-32.png",
    "transparency.png": "png/real/Transparency.png",
    "flower.jpg": "jpeg/photo/flower.jpg",
    "anim.png": "apng/basic_f20.png",
}


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def copy_corpus(folder, names=FILES):
    os.makedirs(folder, exist_ok=True)
    for name, source in names.items():
        target = os.path.join(folder, name)
        shutil.copyfile(os.path.join(ARGS.corpus, source), target)
        os.chmod(target, 0o644)
    return {name: read(os.path.join(folder, name)) for name in names}


def not_under_wine(case):
    """The Wine run is the smaller set: the cases of the issue, not every page feature again."""
    def run(self):
        if ARGS.wine:
            self.skipTest("not in the Wine subset")
        return case(self)
    run.__name__ = case.__name__
    run.__doc__ = case.__doc__
    return run


class PageTest(unittest.TestCase):
    """One program and one browser for the cases that share a table; each case adds its own folder."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="trimvex-page-")
        cls.server = Server(ARGS.server, os.path.join(cls.tmp, "program"), ARGS.wine)
        cls.driver = None
        try:
            cls.server.start()
            cls.driver = browser()
            open_page(cls.driver, cls.server)
        except BaseException:
            # tearDownClass does not run after a failed setUpClass.
            if cls.driver:
                close_browser(cls.driver)
            cls.server.stop()
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        close_browser(cls.driver)
        code = cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if code not in (0, None):
            raise AssertionError("trimvex-ui ended with %s:\n%s" % (code, "".join(cls.server.log)))

    def setUp(self):
        # A case that failed half-way may leave the view or a dialog open.
        self.js("""for (const sel of ['#viewer [data-close]', '#browser-dialog [data-close]', '#help [data-close]',
                                  '#journal-panel [data-close]', '#confirm .confirm-no'])
                     { const b = document.querySelector(sel); if (b && b.offsetParent !== null) b.click(); }""")

    def tearDown(self):
        # An exception in the page's code or anything the Content-Security-Policy refused fails the
        # case that caused it (refused API calls, which some cases make on purpose, are not errors).
        faults = [e["message"] for e in self.driver.get_log("browser")
                  if any(w in e["message"] for w in ("Uncaught", "Content Security Policy", "Refused to"))]
        self.assertEqual(faults, [], "errors in the page's console")

    # ---- helpers ----
    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def clear_table(self):
        """Takes every row off the list the way a user does: select all, Remove."""
        filter_box = self.driver.find_element(By.ID, "filter-text")
        if filter_box.get_attribute("value"):
            filter_box.clear()
            filter_box.send_keys(" ", Keys.BACKSPACE)
        self.driver.find_element(By.CSS_SELECTOR, '#filter-buttons [data-filter="all"]').click()
        if self.js("return document.querySelectorAll('#table .tr:not([hidden])').length"):
            select_all = self.driver.find_element(By.CSS_SELECTOR, ".thead input[type=checkbox]")
            if not select_all.is_selected():
                select_all.click()
            self.driver.find_element(By.ID, "remove-selected").click()
        wait_until(lambda: not shown_rows(self.driver), 20, "the table to empty")

    def add_folder(self, folder, count):
        box = self.driver.find_element(By.ID, "add-path")
        box.clear()
        box.send_keys(self.server.path(folder), Keys.ENTER)
        return self.wait_done(count)

    def wait_done(self, count, timeout=240):
        def done():
            rows = shown_rows(self.driver)
            settled = [r for r in rows if r["state"] not in ("queued", "working")]
            return rows if len(rows) == count and len(settled) == count else None
        return wait_until(done, timeout, "%d rows to be done" % count, 0.25)

    def row_by_name(self, name):
        return next(r for r in shown_rows(self.driver) if r["name"] == name)

    def wait_state(self, row_id, state, timeout=60):
        return wait_until(lambda: next((r for r in shown_rows(self.driver) if r["id"] == row_id and r["state"] == state), None),
                          timeout, "row %d to be %s" % (row_id, state))

    def click_row_action(self, row_id, action):
        row_element(self.driver, row_id).find_element(By.CSS_SELECTOR, 'button[data-action="%s"]' % action).click()

    def screenshot(self, name):
        self.js("document.getElementById('toasts').replaceChildren()")
        time.sleep(0.5)  # the progress bar's transition
        os.makedirs(ARGS.out, exist_ok=True)
        path = os.path.join(ARGS.out, name)
        self.driver.save_screenshot(path)
        if ARGS.screenshots:
            os.makedirs(ARGS.screenshots, exist_ok=True)
            shutil.copyfile(path, os.path.join(ARGS.screenshots, name))
        return path

    def open_view(self, row_id):
        row = row_element(self.driver, row_id)
        row.click()
        row.find_element(By.CSS_SELECTOR, 'button[data-action="view"]').click()
        wait_until(lambda: self.js("const v = document.getElementById('viewer'); return !v.hidden && v.dataset.rowId == arguments[0] "
                                   "&& v.dataset.frame !== undefined && document.querySelector('.stage-busy').hidden", row_id),
                   60, "the view to draw")

    def close_view(self):
        self.driver.find_element(By.CSS_SELECTOR, "#viewer [data-close]").click()
        wait_until(lambda: self.js("return document.getElementById('viewer').hidden"), 10, "the view to close")

    # ---- cases ----
    def test_01_table_fills_totals_add_up_nothing_written(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "batch")
        names = dict(FILES)
        originals = copy_corpus(folder, names)
        rows = self.add_folder(folder, len(names))
        self.assertEqual(sorted(r["name"] for r in rows), sorted(names))
        for r in rows:
            self.assertEqual(exact(r["before"]), len(originals[r["name"]]), r)
            self.assertIn(r["state"], ("ready", "kept"), r)
        # Totals are the sums of the rows (a row with no smaller result counts at its own size).
        totals = self.js("const b = document.getElementById('totals-bytes').dataset, f = document.getElementById('totals-files').dataset;"
                         "return {files: +f.files, done: +f.done, bytesIn: +b.bytesIn, bytesOut: +b.bytesOut,"
                         " text: document.querySelector('.totals-line').textContent}")
        self.assertEqual(totals["files"], len(names))
        self.assertEqual(totals["done"], len(names))
        self.assertEqual(totals["bytesIn"], sum(len(b) for b in originals.values()))
        self.assertEqual(totals["bytesOut"], sum(exact(r["after"]) or exact(r["before"]) for r in rows))
        self.assertLess(totals["bytesOut"], totals["bytesIn"])
        self.assertIn("saved", totals["text"])
        # Previewing writes nothing.
        for name, data in originals.items():
            self.assertEqual(read(os.path.join(folder, name)), data, name + " changed before Apply")
        self.screenshot("table.png")

    @not_under_wine
    def test_01b_a_file_name_is_shown_as_text(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "names")
        name = '<img src=x onerror="document.title=1">.png'
        copy_corpus(folder, {name: FILES["icon.png"]})
        rows = self.add_folder(folder, 1)
        self.assertEqual(rows[0]["name"], name)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#table img"), [])

    @not_under_wine
    def test_01c_a_path_from_the_home_folder(self):
        self.clear_table()
        copy_corpus(os.path.join(self.server.env["HOME"], "Pictures"), {"icon.png": FILES["icon.png"]})
        box = self.driver.find_element(By.ID, "add-path")
        box.clear()
        box.send_keys("~/Pictures", Keys.ENTER)
        self.assertEqual([r["name"] for r in self.wait_done(1)], ["icon.png"])

    def test_02_view_slider_zoom(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "view")
        copy_corpus(folder, {"flower.jpg": FILES["flower.jpg"]})
        row = self.add_folder(folder, 1)[0]
        self.assertEqual(row["state"], "ready")
        # From the keyboard: down to the row, Enter opens the view, Esc goes back, Enter again.
        self.driver.find_element(By.CSS_SELECTOR, "#table .tbody").send_keys(Keys.ARROW_DOWN, Keys.ENTER)
        viewer = self.driver.find_element(By.ID, "viewer")
        wait_until(lambda: viewer.is_displayed(), 10, "Enter to open the view")
        self.driver.find_element(By.CSS_SELECTOR, "#viewer .stage").send_keys(Keys.ESCAPE)
        wait_until(lambda: not viewer.is_displayed(), 10, "Esc to close the view")
        self.open_view(row["id"])
        handle = self.driver.find_element(By.ID, "split-handle")
        self.assertEqual(handle.get_attribute("aria-valuenow"), "50")
        stage = self.driver.find_element(By.CSS_SELECTOR, "#viewer .stage")
        ActionChains(self.driver).click_and_hold(handle).move_by_offset(-stage.size["width"] // 4, 0).release().perform()
        moved = int(handle.get_attribute("aria-valuenow"))
        self.assertTrue(20 <= moved <= 30, moved)
        # 1:1 shows actual pixels; 2:1 doubles; 0 fits again.
        stage.send_keys("1")
        wait_until(lambda: viewer.get_attribute("data-scale") == "1", 5, "zoom 1:1")
        stage.send_keys("2")
        wait_until(lambda: viewer.get_attribute("data-scale") == "2", 5, "zoom 2:1")
        # At 2:1 the canvas shows whole pixels (no smoothing): neighbours in pairs are equal.
        # Pairs of canvas pixels on either alignment: one of the two shows each image pixel twice.
        pair = self.js("""const c = document.getElementById('canvas-a'); const ctx = c.getContext('2d');
          const y = Math.floor(c.height / 2), x0 = Math.floor(c.width * 0.6) & ~1;
          const d = ctx.getImageData(x0, y, 82, 1).data; const same = [0, 0];
          for (let shift = 0; shift < 2; shift++) for (let k = 0; k < 40; k++) {
            const i = (shift + 2 * k) * 4; if (d[i] === d[i + 4] && d[i + 1] === d[i + 5] && d[i + 2] === d[i + 6]) same[shift]++; }
          return [Math.max(same[0], same[1]), 40];""")
        self.assertGreaterEqual(pair[0], pair[1] * 0.9, pair)
        stage.send_keys("1")
        wait_until(lambda: viewer.get_attribute("data-scale") == "1", 5, "zoom 1:1")
        measure = self.driver.find_element(By.CSS_SELECTOR, "#viewer [data-field=measure]").text
        self.assertTrue(measure.startswith("Pixels differ") or measure.startswith("Exactly equal"), measure)
        # Fit, the divider back across the middle, for the picture of the view.
        stage.send_keys("0")
        wait_until(lambda: viewer.get_attribute("data-scale") != "1", 5, "fit")
        ActionChains(self.driver).click_and_hold(handle).move_by_offset(stage.size["width"] // 4, 0).release().perform()
        self.screenshot("view.png")
        # Side by side at 2:1, panned with the arrows: both sides move together and show the same
        # place (pixel for pixel when the result is exactly equal).
        stage.send_keys("d", "2")
        wait_until(lambda: viewer.get_attribute("data-mode") == "side" and viewer.get_attribute("data-scale") == "2", 5,
                   "side by side at 2:1")
        sides = """const row = (id) => { const c = document.getElementById(id);
            return Array.from(c.getContext('2d').getImageData(0, Math.floor(c.height / 2), c.width, 1).data); };
          const a = row('canvas-a'), b = row('canvas-b'); let diff = 0;
          for (let i = 0; i < a.length; i++) diff += Math.abs(a[i] - b[i]);
          return { a: a.join(','), diff: diff / a.length };"""
        time.sleep(0.3)
        before_pan = self.js(sides)
        stage.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        wait_until(lambda: self.js(sides)["a"] != before_pan["a"], 5, "the arrows to pan")
        after_pan = self.js(sides)
        exactly = measure.startswith("Exactly equal")
        for s in (before_pan, after_pan):
            if exactly:
                self.assertEqual(s["diff"], 0, "the two sides show different places")
            else:
                self.assertLess(s["diff"], 8, "the two sides show different places")
        # The difference view draws something where pixels changed (or all black when equal).
        stage.send_keys("x")
        wait_until(lambda: viewer.get_attribute("data-mode") == "diff", 5, "the difference view")
        stage.send_keys("t")
        wait_until(lambda: viewer.get_attribute("data-mode") == "flip", 5, "the flip view")
        self.close_view()

    def test_03_apply_then_revert(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "apply")
        originals = copy_corpus(folder, {"photo.png": FILES["photo.png"]})
        row = self.add_folder(folder, 1)[0]
        path = os.path.join(folder, "photo.png")
        result = self.server.get("/api/file/%d/result" % row["id"], raw=True)
        self.assertLess(len(result), len(originals["photo.png"]))
        self.click_row_action(row["id"], "apply")
        self.wait_state(row["id"], "applied")
        self.assertEqual(read(path), result, "the file on disk is not the result")
        self.click_row_action(row["id"], "revert")
        self.wait_state(row["id"], "reverted")
        self.assertEqual(read(path), originals["photo.png"], "revert did not bring the original back")

    def test_04_edited_file_is_not_overwritten(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "edited")
        copy_corpus(folder, {"photo.png": FILES["photo.png"]})
        row = self.add_folder(folder, 1)[0]
        path = os.path.join(folder, "photo.png")
        # The user saves another picture over it after its result was made.
        edited = read(os.path.join(ARGS.corpus, FILES["icon.png"]))
        time.sleep(0.05)
        with open(path, "wb") as f:
            f.write(edited)
        self.click_row_action(row["id"], "apply")
        self.wait_state(row["id"], "stale")
        self.assertEqual(read(path), edited, "an edited file was overwritten")
        self.assertIn("Changed on disk", self.row_by_name("photo.png")["status"])

    @not_under_wine
    def test_04b_revert_refused_after_an_edit_keeps_both(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "edited-after-apply")
        originals = copy_corpus(folder, {"photo.png": FILES["photo.png"]})
        row = self.add_folder(folder, 1)[0]
        path = os.path.join(folder, "photo.png")
        self.click_row_action(row["id"], "apply")
        self.wait_state(row["id"], "applied")
        edited = read(os.path.join(ARGS.corpus, FILES["icon.png"]))
        with open(path, "wb") as f:
            f.write(edited)
        self.click_row_action(row["id"], "revert")
        toasts = self.driver.find_element(By.ID, "toasts")
        wait_until(lambda: "photo.png" in toasts.text and "error" in (toasts.get_attribute("innerHTML") or ""), 20,
                   "the refusal to be shown")
        self.assertEqual(read(path), edited, "a revert overwrote a file edited since it was applied")
        # The original stays in the undo history.
        entries = [e for e in self.server.get("/api/journal")["entries"] if e["path"] == self.server.path(path)]
        self.assertEqual(len(entries), 1, entries)
        self.assertEqual(entries[0]["bytes"], len(originals["photo.png"]))

    def test_05_animation_plays_in_step(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "anim")
        copy_corpus(folder, {"anim.png": FILES["anim.png"]})
        row = self.add_folder(folder, 1)[0]
        self.assertEqual(row["state"], "ready")
        self.open_view(row["id"])
        viewer = self.driver.find_element(By.ID, "viewer")
        self.assertEqual(viewer.get_attribute("data-frames"), "20")
        self.driver.find_element(By.CSS_SELECTOR, "#viewer .stage").send_keys("d")
        wait_until(lambda: viewer.get_attribute("data-mode") == "side", 5, "side by side")
        # Sample both canvases at once, several times: the picture moves, and both sides show the
        # same frame (the result is the same animation, near enough pixel for pixel).
        sample = """const f = (id) => { const c = document.getElementById(id); const d = c.getContext('2d')
              .getImageData(0, 0, c.width, c.height).data; let h = 0; const v = [];
            for (let i = 0; i < d.length; i += 4 * 97) { v.push(d[i], d[i + 1], d[i + 2]); h = (h * 31 + d[i] + d[i + 1] * 7 + d[i + 2] * 13) >>> 0; }
            return [h, v]; };
          const a = f('canvas-a'), b = f('canvas-b');
          let diff = 0; for (let i = 0; i < a[1].length; i++) diff += Math.abs(a[1][i] - b[1][i]);
          return { frame: document.getElementById('viewer').dataset.frame, hash: a[0], diff: diff / a[1].length };"""
        seen = {}
        end = time.monotonic() + 20
        while time.monotonic() < end and len(seen) < 6:
            s = self.js(sample)
            self.assertLess(s["diff"], 6.0, "the two sides show different frames: %r" % s)
            seen.setdefault(s["frame"], set()).add(s["hash"])
            time.sleep(0.07)
        self.assertGreaterEqual(len(seen), 4, "the animation did not advance: %r" % list(seen))
        hashes = {h for hs in seen.values() for h in hs}
        self.assertGreaterEqual(len(hashes), 3, "frames advanced but the picture did not change")
        self.screenshot("view_animation.png")
        self.close_view()

    @not_under_wine
    def test_05b_animation_without_image_decoder_still_plays(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "anim-fallback")
        copy_corpus(folder, {"anim.png": FILES["anim.png"]})
        script = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                             {"source": "delete window.ImageDecoder;"})
        try:
            open_page(self.driver, self.server)
            self.driver.refresh()
            open_page(self.driver, self.server)
            self.assertTrue(self.js("return typeof ImageDecoder === 'undefined'"))
            row = self.add_folder(folder, 1)[0]
            self.open_view(row["id"])
            viewer = self.driver.find_element(By.ID, "viewer")
            self.assertEqual(viewer.get_attribute("data-playback"), "browser")
            # A canvas shows only an animation's first frame: what a person sees is the page itself.
            stage = self.driver.find_element(By.CSS_SELECTOR, "#viewer .stage")
            shots = set()
            end = time.monotonic() + 10
            while time.monotonic() < end and len(shots) < 3:
                shots.add(hashlib.sha256(stage.screenshot_as_png).hexdigest())
                time.sleep(0.1)
            self.assertGreaterEqual(len(shots), 3, "the <img> fallback did not play")
            self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#viewer .live-pane img")), 2)
            self.screenshot("view_animation_fallback.png")
            self.close_view()
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)
            self.driver.refresh()
            open_page(self.driver, self.server)

    def test_06_token_not_kept(self):
        where = self.js("return [location.href, JSON.stringify(localStorage), JSON.stringify(sessionStorage), document.cookie]")
        self.assertNotIn(self.server.token, where[0])
        self.assertNotIn("token", where[0])
        self.assertEqual(where[1:], ["{}", "{}", ""])
        # The address pasted again into the same tab (only the fragment changes): the key is taken
        # again and leaves the address bar; a wrong key is refused and says so.
        self.driver.get(self.server.base + "#token=" + "x" * 43)
        wait_until(lambda: not self.driver.find_element(By.ID, "no-token").get_attribute("hidden"), 20, "the refusal")
        self.assertNotIn("token", self.driver.current_url)
        self.assertIn("refused", self.driver.find_element(By.ID, "no-token").text)
        open_page(self.driver, self.server)
        self.assertNotIn("token", self.driver.current_url)

    @not_under_wine
    def test_07_dropped_file_stays_in_memory(self):
        self.clear_table()
        data = read(os.path.join(ARGS.corpus, FILES["transparency.png"]))
        drop_file(self.driver, "dropped.png", data)
        row = wait_until(lambda: next((r for r in shown_rows(self.driver) if r["name"] == "dropped.png" and
                                       r["state"] not in ("queued", "working")), None), 120, "the dropped file's row")
        element = row_element(self.driver, row["id"])
        self.assertIn("in memory", element.text)
        self.assertEqual(row["state"], "ready")
        self.assertEqual(exact(row["before"]), len(data))
        self.assertEqual(len(element.find_elements(By.CSS_SELECTOR, "button[data-action=apply]")), 0)
        # Download gives the result's bytes under the dropped file's name.
        downloads = os.path.join(self.tmp, "downloads")
        os.makedirs(downloads, exist_ok=True)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        element.find_element(By.CSS_SELECTOR, "button[data-action=download]").click()
        path = os.path.join(downloads, "dropped.png")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == exact(row["after"]), 20, "the download")
        self.assertEqual(read(path), self.server.get("/api/file/%d/result" % row["id"], raw=True))
        self.assertLess(os.path.getsize(path), len(data))

    @not_under_wine
    def test_08_thousands_of_rows_keep_the_page_light(self):
        self.clear_table()
        pause = self.driver.find_element(By.ID, "pause-button")
        pause.click()
        wait_until(lambda: pause.text == "Resume", 10, "paused")
        try:
            folder = os.path.join(self.tmp, "many")
            os.makedirs(folder)
            tiny = read(os.path.join(ARGS.corpus, "png/suite/basn0g01.png"))
            for i in range(2000):
                with open(os.path.join(folder, "f%04d.png" % i), "wb") as f:
                    f.write(tiny)
            box = self.driver.find_element(By.ID, "add-path")
            box.clear()
            box.send_keys(self.server.path(folder), Keys.ENTER)
            wait_until(lambda: self.js("return +document.getElementById('totals-files').dataset.files") == 2000, 120,
                       "2000 rows")
            # Only a screenful of row elements exists, and the last file can be scrolled to.
            count = self.js("return document.querySelectorAll('#table .tr').length")
            self.assertLess(count, 80)
            last = self.server.rows()[-1]["name"]  # in the order the folder walk found them

            def last_row_in_sight():
                self.js("const b = document.querySelector('#table .tbody'); b.scrollTop = b.scrollHeight;")
                return any(r["name"] == last for r in shown_rows(self.driver))
            wait_until(last_row_in_sight, 30, "the last row")
            # Sorting and filtering run over the row objects.
            self.driver.find_element(By.CSS_SELECTOR, '.th button[data-sort="name"]').click()
            self.driver.find_element(By.CSS_SELECTOR, '.th button[data-sort="name"]').click()
            self.js("document.querySelector('#table .tbody').scrollTop = 0")
            wait_until(lambda: shown_rows(self.driver)[0]["name"] == "f1999.png", 5, "sorted by name, descending")
            filter_box = self.driver.find_element(By.ID, "filter-text")
            filter_box.send_keys("f123")
            wait_until(lambda: sorted(r["name"] for r in shown_rows(self.driver)) ==
                       ["f%04d.png" % i for i in range(1230, 1240)], 5, "the filter")
            filter_box.clear()
            filter_box.send_keys(" ", Keys.BACKSPACE)
            # Paused: nothing started. Cancel stops them all.
            self.assertTrue(all(r["state"] == "queued" for r in shown_rows(self.driver)))
            self.driver.find_element(By.ID, "cancel-button").click()
            self.driver.find_element(By.CSS_SELECTOR, "#confirm .confirm-yes").click()
            wait_until(lambda: all(r["state"] == "cancelled" for r in shown_rows(self.driver)), 30, "cancelled rows")
        finally:
            if pause.text == "Resume":
                pause.click()
            self.driver.find_element(By.CSS_SELECTOR, '.th button[data-sort="name"]').click()
            self.clear_table()

    @not_under_wine
    def test_09_settings_command_line_presets(self):
        # Files at once and background priority, as the command line has them.
        files = self.driver.find_element(By.ID, "files-at-once")
        background = self.driver.find_element(By.ID, "background")
        was = self.server.get("/api/state")["concurrency"]
        Select(files).select_by_value("1")
        wait_until(lambda: self.server.get("/api/state")["concurrency"]["files"] == 1, 10, "one file at a time")
        background.click()
        wait_until(lambda: self.server.get("/api/state")["concurrency"]["background"] != was["background"], 10,
                   "background priority changed")
        self.server.post("/api/concurrency", {"files": was["files"], "background": was["background"]})
        command = self.driver.find_element(By.ID, "command-line")
        lossless = self.driver.find_element(By.CSS_SELECTOR, "#settings-form input[value=lossless]")
        lossy = self.driver.find_element(By.CSS_SELECTOR, "#settings-form input[value=lossy]")
        self.assertTrue(lossy.is_selected(), "the default is not 'Smaller, may change pixels'")
        self.assertIn("may change pixels", self.driver.find_element(By.ID, "settings-form").text)
        lossless.click()
        wait_until(lambda: "-lossless" in command.text, 10, "the command line to say -lossless")
        lossy.click()
        wait_until(lambda: "-lossless" not in command.text, 10, "the command line without -lossless")
        # A command line taken as settings, then saved as a preset that outlives a reload.
        box = self.driver.find_element(By.ID, "parse-input")
        box.send_keys("-strip -q=70", Keys.ENTER)
        wait_until(lambda: "-q=70" in command.text and "-strip" in command.text, 10, "the parsed settings")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#settings-form select").get_attribute("value"), "2")
        name = self.driver.find_element(By.ID, "preset-name")
        name.clear()
        name.send_keys("small files")
        self.driver.find_element(By.ID, "preset-save").click()
        wait_until(lambda: self.server.get("/api/state")["presets"], 10, "the preset to be kept")
        box.send_keys("-bogus-switch", Keys.ENTER)
        wait_until(lambda: "Not a command line" in self.driver.find_element(By.ID, "toasts").text, 10, "the refusal")
        open_page(self.driver, self.server)
        options = [o.text for o in self.driver.find_elements(By.CSS_SELECTOR, "#preset-select option")]
        self.assertIn("small files", options)
        self.assertIn("-q=70", self.driver.find_element(By.ID, "command-line").text)
        # Back to the defaults for the other cases.
        settings = self.server.get("/api/state")["settings"]
        settings.update(lossless=False, quality=0, strip=1)
        self.server.post("/api/settings", {"settings": settings, "apply_when_done": False})
        open_page(self.driver, self.server)

    @not_under_wine
    def test_10_changing_a_setting_in_the_view_reruns_it(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "override")
        copy_corpus(folder, {"photo.png": FILES["photo.png"]})
        row = self.add_folder(folder, 1)[0]
        self.open_view(row["id"])
        measure = self.driver.find_element(By.CSS_SELECTOR, "#viewer [data-field=measure]")
        wait_until(lambda: measure.text.startswith("Pixels differ"), 20, "a lossy result first")
        self.driver.find_element(By.CSS_SELECTOR, "#override-form input[value=lossless]").click()
        wait_until(lambda: measure.text.startswith("Exactly equal"), 60, "the lossless result in the view")
        self.assertIn("lossless", self.driver.find_element(By.CSS_SELECTOR, "#viewer [data-field=mode]").text)
        self.close_view()
        kept = next(r for r in self.server.rows() if r["id"] == row["id"])
        self.assertTrue(kept["settings"]["lossless"], kept)

    @not_under_wine
    def test_11_undo_history_limit_trims_oldest_and_says_so(self):
        self.clear_table()
        folder = os.path.join(self.tmp, "limit")
        originals = copy_corpus(folder, {"photo.png": FILES["photo.png"], "flower.jpg": FILES["flower.jpg"]})
        rows = {r["name"]: r for r in self.add_folder(folder, 2)}
        self.driver.find_element(By.ID, "journal-button").click()
        limit = self.driver.find_element(By.ID, "journal-limit-input")
        limit.clear()
        limit.send_keys("0.04")  # 40 KB: room for one of the two originals
        self.driver.find_element(By.ID, "journal-limit-set").click()
        wait_until(lambda: self.server.get("/api/journal")["limit"] == 40000, 10, "the new limit")
        self.driver.find_element(By.CSS_SELECTOR, "#journal-panel [data-close]").click()
        self.click_row_action(rows["photo.png"]["id"], "apply")
        self.wait_state(rows["photo.png"]["id"], "applied")
        self.click_row_action(rows["flower.jpg"]["id"], "apply")
        self.wait_state(rows["flower.jpg"]["id"], "applied")
        self.driver.find_element(By.ID, "journal-button").click()
        notice = self.driver.find_element(By.CSS_SELECTOR, "#journal-panel .journal-notice")
        wait_until(lambda: notice.is_displayed() and "photo.png" in notice.text, 20, "the notice of the trimmed original")
        entries = self.driver.find_elements(By.CSS_SELECTOR, ".journal-list li")
        self.assertEqual([e.find_element(By.CSS_SELECTOR, ".journal-path").text for e in entries],
                         [self.server.path(os.path.join(folder, "flower.jpg"))])
        # Emptying asks first, then forgets the originals and leaves the files as they are.
        applied = read(os.path.join(folder, "flower.jpg"))
        self.assertNotEqual(applied, originals["flower.jpg"])
        self.driver.find_element(By.ID, "journal-empty").click()
        self.driver.find_element(By.CSS_SELECTOR, "#confirm .confirm-yes").click()
        wait_until(lambda: "Empty" in self.driver.find_element(By.CSS_SELECTOR, ".journal-summary").text, 10, "empty")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, ".journal-list li"), [])
        self.assertEqual(read(os.path.join(folder, "flower.jpg")), applied)
        self.server.post("/api/journal/limit", {"bytes": 1 << 30})
        self.driver.find_element(By.CSS_SELECTOR, "#journal-panel [data-close]").click()


    @not_under_wine
    def test_12_apply_as_soon_as_done(self):
        self.clear_table()
        box = self.driver.find_element(By.ID, "apply-when-done")
        box.click()
        self.driver.find_element(By.CSS_SELECTOR, "#confirm .confirm-yes").click()
        wait_until(lambda: self.server.get("/api/state")["apply_when_done"], 10, "the setting to be taken")
        try:
            folder = os.path.join(self.tmp, "at-once")
            originals = copy_corpus(folder, {"photo.png": FILES["photo.png"]})
            row = self.add_folder(folder, 1)[0]
            row = self.wait_state(row["id"], "applied")
            self.assertLess(len(read(os.path.join(folder, "photo.png"))), len(originals["photo.png"]))
            self.assertEqual(len(read(os.path.join(folder, "photo.png"))), exact(row["after"]))
        finally:
            box.click()
            wait_until(lambda: not self.server.get("/api/state")["apply_when_done"], 10, "the setting to be off")


class RestartTest(unittest.TestCase):
    """Apply, stop the program, start it again with the same data folders: revert from the undo history."""

    def test_revert_from_the_journal_after_a_restart(self):
        tmp = tempfile.mkdtemp(prefix="trimvex-restart-")
        server = Server(ARGS.server, os.path.join(tmp, "program"), ARGS.wine)
        driver = browser()
        try:
            folder = os.path.join(tmp, "files")
            originals = copy_corpus(folder, {"flower.jpg": FILES["flower.jpg"], "photo.png": FILES["photo.png"]})
            server.start()
            open_page(driver, server)
            box = driver.find_element(By.ID, "add-path")
            box.send_keys(server.path(folder), Keys.ENTER)
            wait_until(lambda: len([r for r in shown_rows(driver) if r["state"] == "ready"]) == 2, 240, "two results")
            driver.find_element(By.ID, "apply-all").click()
            driver.find_element(By.CSS_SELECTOR, "#confirm .confirm-yes").click()
            wait_until(lambda: all(r["state"] == "applied" for r in shown_rows(driver)), 60, "both applied")
            for name, data in originals.items():
                self.assertNotEqual(read(os.path.join(folder, name)), data)
            # Quit on the page ends the program (after asking).
            driver.find_element(By.ID, "quit-button").click()
            driver.find_element(By.CSS_SELECTOR, "#confirm .confirm-yes").click()
            wait_until(lambda: server.process.poll() is not None, 30, "the program to end")
            wait_until(lambda: "has ended" in driver.find_element(By.ID, "no-token").text, 10, "the page to say so")
            code = server.stop()
            if not ARGS.wine:
                self.assertEqual(code, 0, "".join(server.log))

            server.start()
            open_page(driver, server)
            self.assertEqual(shown_rows(driver), [])
            driver.find_element(By.ID, "journal-button").click()
            entries = wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, ".journal-list li"), 20, "the journal")
            self.assertEqual(len(entries), 2)
            summary = driver.find_element(By.CSS_SELECTOR, ".journal-summary").text
            self.assertIn("2 originals", summary)
            driver.find_element(By.ID, "journal-revert-all").click()
            wait_until(lambda: not driver.find_elements(By.CSS_SELECTOR, ".journal-list li"), 30, "the journal to empty")
            for name, data in originals.items():
                self.assertEqual(read(os.path.join(folder, name)), data, name + " is not the original again")
            self.assertIn("Empty", driver.find_element(By.CSS_SELECTOR, ".journal-summary").text)
        finally:
            close_browser(driver)
            server.stop()
            shutil.rmtree(tmp, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--screenshots")
    parser.add_argument("cases", nargs="*")
    ARGS, rest = parser.parse_known_args()
    if not os.path.exists(ARGS.server):
        # The Windows exe exists only after the cross build; ./test.sh makes it and requires it.
        print("missing " + ARGS.server)
        return 1 if os.environ.get("TRIMVEX_WINDOWS_REQUIRED") or not ARGS.wine else 77
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(tool):
            print("missing " + tool + " (scripts/setup.sh installs chromium and chromium-driver)")
            return 1
    argv = [sys.argv[0], "-v"] + ARGS.cases + rest
    return 0 if unittest.main(argv=argv, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
