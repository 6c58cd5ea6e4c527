#!/usr/bin/env python3
"""The sample exported for the web, played in headless Chromium against the native engine.

quillkit export-web writes the page; the page runs the web engine on the
virtual clock with a replay (the first half of the walkthrough, which saves
the game through the box that asks for its name). The test checks that:
  - the canvas at given frames equals the native headless screenshot, pixel for pixel;
  - the sound recorded in the page equals the native --audio-out;
  - the save-name box is the browser's prompt, answered here, and the save
    file equals the native one;
  - after the browser is closed and opened again on the same profile, the
    page loads that save from the browser's storage and plays on as natively;
  - the key help (F1), the talk text's opaque box and the pad (an input
    file's pad lines: the Gamepad API has no fake pad in headless Chromium)
    with the hotspots' marks and their names show in the page as natively;
  - the page's address gives the engine only the options that write nothing
    and read nothing but the game's own files: a link that names the stored
    save for --record or --dump-vars leaves it as it was;
  - one page at a time owns the player's files: a second tab of the game
    waits, saying so, until the first is gone; a write to the browser's
    storage keeps what another page stored there, and deletes only what this
    page deleted;
  - on the page's real clock, the pointer, the buttons and the keys sent to
    the page reach the game as its window's would: the game's own recording
    (--record) has them, at the picture's pixels the pointer was over; the
    first click starts the sound, which an audio worklet then plays; the
    picture fits the window as the game's window fits it (the largest whole
    scale when it fills 80 % of the height, else the largest fit: 1067x800
    in a window of 1280x800, where the pointer is mapped through that fit),
    sharp; the game stands still while the page has not the focus; F5, F11
    and Ctrl+R stay the browser's; the pause box has the window's buttons
    (Play, Quit, Restart, Options...) and holds the game while it is up;
  - a game with a frame period of 0 leaves the page answering the browser.
Chromium is driven through the DevTools protocol on a pipe (fds 3 and 4),
with nothing but the Python standard library. Exit status 77: skipped (no
Emscripten, no Chromium, or no web engine built).
"""

import argparse
import base64
import http.server
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SEED = "0"
SAVE_NAME = "At the open door"
SAVE_RUN_FRAMES = 1800
SAVE_RUN_SHOTS = [150, 300, 1000, 1750]
LOAD_RUN_FRAMES = 230
LOAD_RUN_SHOTS = [115, 225]
# Every player: the key help (F1), an opaque box behind the talk text chosen in
# the options, and the pad's lines of an input file: the right shoulder jumps
# the pointer to a hotspot and Y shows the marks with their names.
PLAYERS_RUN = """40 click 320 300
60 key Escape
80 key F1
130 key Escape
170 key o
200 click 490 100
220 click 320 455
250 key 2
255 click 440 120
320 pad RightShoulder
330 pad Y
"""
PLAYERS_RUN_FRAMES = 350
PLAYERS_RUN_SHOTS = [120, 300, 345]
RUN_TIMEOUT = 240


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


def fail(why):
    print("FAILED: " + why)
    sys.exit(1)


# --- PNG files as the native engine writes them (8-bit RGB) ---

def png_rgb(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is no PNG file")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                fail(path + ": not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray(stride * height)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, bytes(out)


# --- Chromium through the DevTools protocol on a pipe ---

class Browser:
    def __init__(self, chromium, profile, log):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        # Chromium reads commands on fd 3 and writes answers and events on fd 4.
        def fds():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)
        self.proc = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
             "--autoplay-policy=no-user-gesture-required", "--disable-background-timer-throttling",
             "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
             "--window-size=1280,1000", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=fds, close_fds=False)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        self.dialogs = []
        self.console = []

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        return self.next_id

    def read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.from_chrome], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self.from_chrome, 1 << 20)
            if not chunk:
                fail("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def handle_event(self, message):
        method = message.get("method")
        if method == "Page.javascriptDialogOpening":
            p = message["params"]
            self.dialogs.append((p["type"], p["message"], p.get("defaultPrompt", "")))
            # The save-name box: the name typed, then OK.
            self.send("Page.handleJavaScriptDialog", {"accept": True, "promptText": SAVE_NAME})
        elif method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in message["params"]["args"])
            self.console.append(text)
        elif method == "Runtime.exceptionThrown":
            self.console.append("exception: " + json.dumps(message["params"]["exceptionDetails"])[:500])

    def call(self, method, params=None, session=True, timeout=60, on=None):
        if on is not None:
            saved, self.session = self.session, on
            try:
                return self.call(method, params, True, timeout)
            finally:
                self.session = saved
        wanted = self.send(method, params, session)
        deadline = time.time() + timeout
        while True:
            message = self.read(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    fail(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.handle_event(message)

    def open_page(self):
        targets = self.call("Target.getTargets", session=False)["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        target = pages[0]["targetId"] if pages else self.call(
            "Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.target = target
        self.call("Page.enable")
        self.call("Runtime.enable")

    def open_tab(self):
        """A second tab, its session returned (the calls' `on`)."""
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                            session=False)["sessionId"]
        self.call("Page.enable", on=session)
        return session, target

    def navigate(self, url, harness=None, on=None):
        """Opens url; `harness`: engine options given as a test harness does, by script before the
        page runs (window.qmHarnessArguments), which no address can do."""
        script = None
        if harness:
            script = self.call("Page.addScriptToEvaluateOnNewDocument",
                               {"source": "window.qmHarnessArguments = %s;" % json.dumps(harness)},
                               on=on)["identifier"]
        self.call("Page.navigate", {"url": url}, on=on)
        return script

    def forget_script(self, script, on=None):
        if script:
            self.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script}, on=on)

    def evaluate(self, expression, timeout=60, on=None, promise=False):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": promise}, timeout=timeout, on=on)
        if "exceptionDetails" in result:
            fail("in the page: " + json.dumps(result["exceptionDetails"])[:800])
        return result["result"].get("value")

    def close(self):
        try:
            self.send("Browser.close", session=False)
            self.proc.wait(timeout=20)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_chrome)
        os.close(self.from_chrome)


def base64_of(expression):
    """JavaScript giving the bytes of `expression` (a Uint8Array or such) as base64."""
    return ("(function(b){var s='';for(var i=0;i<b.length;i+=32768)"
            "s+=String.fromCharCode.apply(null,b.subarray(i,i+32768));return btoa(s);})(" + expression + ")")


def play_in_page(browser, url, expect_box, harness=None):
    script = browser.navigate(url, harness)
    deadline = time.time() + RUN_TIMEOUT
    while True:
        code = browser.evaluate("window.Module && window.Module.qmExit")
        if code is not None:
            break
        if time.time() > deadline:
            fail("the page did not finish its run in %d s; its console:\n%s" % (RUN_TIMEOUT, "\n".join(browser.console[-20:])))
        time.sleep(0.25)
    browser.forget_script(script)
    if code != 0:
        fail("the engine in the page ended with status %s; its console:\n%s" % (code, "\n".join(browser.console[-30:])))
    if expect_box:
        prompts = [d for d in browser.dialogs if d[0] == "prompt"]
        if not prompts:
            fail("no box asked for the save's name in the page (dialogs: %r)" % browser.dialogs)


def captures(browser, frames):
    out = {}
    for frame in frames:
        text = browser.evaluate(base64_of("(function(){var c=Module.qmCaptures[%d];"
                                          "if(!c)throw new Error('no picture kept at frame %d');"
                                          "var rgb=new Uint8Array(640*480*3);"
                                          "for(var i=0,j=0;i<c.length;i+=4){rgb[j++]=c[i];rgb[j++]=c[i+1];rgb[j++]=c[i+2];}"
                                          "return rgb;})()" % (frame, frame)))
        out[frame] = base64.b64decode(text)
    return out


def read_page_file(browser, path):
    text = browser.evaluate("(function(){try{return %s;}catch(e){return null;}})()" %
                            base64_of("Module.FS.readFile(%s)" % json.dumps(path)))
    if text is None:
        fail("the page has no file " + path)
    return base64.b64decode(text)


def compare_pictures(what, native_dir, web, frames):
    for frame in frames:
        width, height, native = png_rgb(os.path.join(native_dir, "shot%d.png" % frame))
        if (width, height) != (640, 480):
            fail("the native screenshot at frame %d is %dx%d" % (frame, width, height))
        got = web[frame]
        if got != native:
            differ = sum(1 for i in range(0, len(native), 3) if native[i:i + 3] != got[i:i + 3])
            first = next(i for i in range(0, len(native), 3) if native[i:i + 3] != got[i:i + 3]) // 3
            fail("%s: the canvas at frame %d differs from the native screenshot in %d pixels (first at %d,%d)" %
                 (what, frame, differ, first % 640, first // 640))
        print("%s: the canvas at frame %d equals the native screenshot" % (what, frame))


def run_native(engine, home, game, input_file, frames, shots, out_dir, audio=None):
    env = dict(os.environ)
    env["HOME"] = home
    for v in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        env.pop(v, None)
    args = [engine, "--headless", "--game", game, "--seed", SEED, "--input", input_file, "--frames", str(frames)]
    for f in shots:
        args += ["--screenshot", "%d:%s" % (f, os.path.join(out_dir, "shot%d.png" % f))]
    if audio:
        args += ["--audio-out", audio]
    t0 = time.time()
    r = subprocess.run(args, env=env, cwd=out_dir, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        fail("the native engine ended with status %d:\n%s" % (r.returncode, r.stderr[-2000:]))
    return time.time() - t0


# The address's engine options and what the page gives the engine of them: only
# --headless, --seed, --frames, -B<n> and --input of a file of the game's folder.
ADDRESS_CASES = [
    (["--headless", "--seed", "7", "--frames", "20"], ["--headless", "--seed", "7", "--frames", "20"]),
    (["--seed=7", "--frames=3", "-B5"], ["--seed", "7", "--frames", "3", "-B5"]),
    (["--record", "/home/web_user/.local/share/quillmoor/x.sav", "--seed", "1"], ["--seed", "1"]),
    (["--record=/x", "--dump-vars", "/home/web_user/a", "--audio-out", "/b.wav", "--ini", "/c.ini",
      "--screenshot", "1:/d.png", "--print-to", "/e", "--watch", "/f", "--game", "/g.KZ0"], []),
    (["--input", "save.txt", "--input=tests/walk.txt"], ["--input", "/game/save.txt", "--input", "/game/tests/walk.txt"]),
    (["--input", "../home/web_user/x", "--input", "/home/web_user/x", "--input", "a/../../b", "--input"], []),
    (["--headless=1", "--inspect", "-d", "12", "--help", "--version", "--frames"], []),
]


def address_options_are_checked(browser):
    for words, expected in ADDRESS_CASES:
        got = browser.evaluate("window.qmAddressArguments(%s)" % json.dumps(words))
        if got != expected:
            fail("the page gives the engine %r for the address's %r, not %r" % (got, words, expected))
    print("address: the page gives the engine only the options it allows (%d cases)" % len(ADDRESS_CASES))


# The browser's storage of the player's files, read and written as the page's storage does.
IDB = """function idb(mode, work) {
  return new Promise(function(ok, bad) {
    var open = indexedDB.open('/home/web_user');
    open.onerror = function() { bad(open.error); };
    open.onsuccess = function() {
      var db = open.result, t = db.transaction(['FILE_DATA'], mode), out = {};
      work(t.objectStore('FILE_DATA'), out);
      t.oncomplete = function() { db.close(); ok(out.value); };
      t.onerror = function() { db.close(); bad(t.error); };
    };
  });
}
function stored() {
  return idb('readonly', function(store, out) { store.getAllKeys().onsuccess = function(e) { out.value = e.target.result; }; });
}
function written() {
  var before = Module.qmStored || 0;
  QM.store();
  return new Promise(function(ok) {
    (function wait() { if (!Module.qmStoring && Module.qmStored > before) ok(); else setTimeout(wait, 20); })();
  });
}
"""
OTHER_DIR = "/home/web_user/.local/share/another page"
OTHER_FILE = OTHER_DIR + "/saved there.sav"
OWN_FILE = "/home/web_user/written here.txt"


def storage_keeps_other_pages_files(browser):
    """A write keeps what another page stored meanwhile, and deletes only what this page deleted."""
    keys = browser.evaluate(IDB + """(async function() {
      var now = new Date();
      await idb('readwrite', function(store) {
        store.put({timestamp: now, mode: 16877}, %s);
        store.put({timestamp: now, mode: 33188, contents: new Uint8Array([1, 2, 3])}, %s);
      });
      FS.writeFile(%s, 'here');
      await written();
      var after = await stored();
      FS.unlink(%s);
      await written();
      return [after, await stored()];
    })()""" % (json.dumps(OTHER_DIR), json.dumps(OTHER_FILE), json.dumps(OWN_FILE), json.dumps(OWN_FILE)),
        promise=True)
    first, second = keys
    for name in (OTHER_DIR, OTHER_FILE, OWN_FILE):
        if name not in first:
            fail("the page's write lost %s from the browser's storage (it has %r)" % (name, first))
    if OWN_FILE in second:
        fail("a file the page deleted stays in the browser's storage")
    if OTHER_FILE not in second:
        fail("the page's second write lost %s, stored by another page" % OTHER_FILE)
    print("storage: a write keeps what another page stored, and deletes what this page deleted")


def second_tab_waits(browser, url):
    """With the game open in this tab, a second tab waits and says so, and starts once the first has
    gone, also where the browser keeps the first to show again; the first, shown again while the
    second has the game, waits in its turn."""
    session, target = browser.open_tab()
    browser.navigate(url, on=session)
    state = "({elsewhere: !!(window.Module && Module.qmElsewhere), started: typeof QM !== 'undefined' && " \
            "QM.platform !== 0, status: (document.getElementById('status') || {}).textContent || ''})"

    def wait_for(on, key, what, limit=30, restored=False):
        deadline = time.time() + limit
        while True:
            now = browser.evaluate(state, on=on)
            if now[key]:
                return now
            if key == "elsewhere" and now["started"] and not restored:
                fail("%s started the game while another tab had it open" % what)
            if time.time() > deadline:
                fail("%s: %r after %d s" % (what, now, limit))
            time.sleep(0.1)

    now = wait_for(session, "elsewhere", "the second tab")
    if "open in another tab" not in now["status"]:
        fail("the waiting tab does not say why it waits: %r" % now["status"])
    time.sleep(1)
    if browser.evaluate(state, on=session)["started"]:
        fail("the second tab started the game while the first had it open")
    # The first tab goes to another page (the browser keeps the game's to show again): the second starts.
    browser.call("Page.navigate", {"url": "about:blank"})
    wait_for(session, "started", "the second tab, once the first had gone to another page")
    # Back in the first tab, the game waits for the second, and starts once that is closed.
    history = browser.call("Page.getNavigationHistory")
    browser.call("Page.navigateToHistoryEntry", {"entryId": history["entries"][history["currentIndex"] - 1]["id"]})
    # (It shows the page it was a moment, and loads it again to wait.)
    wait_for(None, "elsewhere", "the first tab, shown again while the second had the game", restored=True)
    browser.call("Target.closeTarget", {"targetId": target}, session=False)
    wait_for(None, "started", "the first tab, once the second was closed", limit=60)
    print("second tab: it waited, saying the game was open in another tab, and started once the first had gone "
          "to another page; back there, the first waited for the second in its turn")


def input_reaches_the_game(browser, base_url):
    """Real pointer and key events on the page, found again in the game's recording."""
    script = browser.navigate(base_url, harness=["--record", "/input.txt", "--seed", SEED])
    deadline = time.time() + RUN_TIMEOUT
    while not browser.evaluate("typeof QM !== 'undefined' && QM.platform !== 0 && !!QM.canvas"):
        if time.time() > deadline:
            fail("the game did not start in the page")
        time.sleep(0.1)
    browser.forget_script(script)
    def fitted(want_size=None):
        # The picture in the middle of the window, keeping its shape: the largest whole scale when the
        # picture then fills 80 % of the height the largest fit would give it, else the largest fit.
        deadline = time.time() + 30
        while True:
            size = browser.evaluate("(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
                                    "return [r.left,r.top,r.width,r.height,window.innerWidth,window.innerHeight,"
                                    "document.getElementById('canvas').style.imageRendering];})()")
            w, h = size[4], size[5]
            fit_w, fit_h = round(h * 4 / 3), h
            if fit_w > w:
                fit_w, fit_h = w, round(w * 3 / 4)
            whole = min(w // 640, h // 480)
            if whole >= 1 and 480 * whole >= 0.8 * fit_h:
                fit_w, fit_h = 640 * whole, 480 * whole
            want = [(w - fit_w) // 2, (h - fit_h) // 2, fit_w, fit_h]
            if (want_size is None or [w, h] == want_size) and all(abs(a - b) <= 1 for a, b in zip(size[:4], want)):
                break
            if time.time() > deadline:
                fail("in a window of %dx%d the picture is at %r, not %r" % (w, h, size[:4], want))
            time.sleep(0.1)
        if size[6] != "pixelated":
            fail("the picture is drawn '%s', not sharp" % size[6])
        return want

    fitted()
    # A laptop's window: the picture does not fit twice, and once fills too little of it.
    browser.call("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 800, "deviceScaleFactor": 1,
                                                         "mobile": False})
    placed = fitted([1280, 800])
    if placed != [106, 0, 1067, 800]:
        fail("in a window of 1280x800 the picture is at %r, not [106, 0, 1067, 800]" % placed)

    def at(x, y):
        # The page position over picture pixel (x, y), wherever the page placed and scaled the picture.
        r = browser.evaluate("(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
                             "return [r.left,r.top,r.width,r.height];})()")
        return r[0] + (x + 0.5) * r[2] / 640, r[1] + (y + 0.5) * r[3] / 480

    def recorded(line, timeout=60):
        # The recording is written at every frame: the line is waited for, not a time.
        deadline = time.time() + timeout
        while True:
            text = browser.evaluate("(function(){try{return Module.FS.readFile('/input.txt',{encoding:'utf8'});}"
                                    "catch(e){return '';}})()")
            # A line's frame is written as a number, or as "+N" after the line before (after an until line).
            if any(l.split(" ", 1)[1:] == [line] for l in text.splitlines() if l[:1].isdigit() or l[:1] == "+"):
                return
            if time.time() > deadline:
                fail("the game's recording has no '%s' after the page was sent it:\n%s" % (line, text[-1500:]))
            time.sleep(0.1)

    def mouse(kind, x, y, button="none"):
        px, py = at(x, y)
        browser.call("Input.dispatchMouseEvent", {"type": kind, "x": px, "y": py, "button": button,
                                                  "clickCount": 1 if kind != "mouseMoved" else 0})

    def key(kind, key, code, vk, text=None, modifiers=0):
        params = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            params["text"] = text
        browser.call("Input.dispatchKeyEvent", params)

    mouse("mouseMoved", 320, 300)
    recorded("move 320 300")
    mouse("mousePressed", 320, 300, "left")
    mouse("mouseReleased", 320, 300, "left")
    recorded("press left")
    recorded("release left")
    mouse("mouseMoved", 101, 57)
    mouse("mousePressed", 101, 57, "right")
    mouse("mouseReleased", 101, 57, "right")
    recorded("move 101 57")
    recorded("press right")
    # The click started the sound: the game's samples reach WebAudio (a second of them is waited for).
    deadline = time.time() + 60
    while not browser.evaluate("!!QM.audio && QM.audio.ctx.state === 'running' && QM.audio.played >= 11025 && "
                               "QM.audio.node instanceof AudioWorkletNode"):
        if time.time() > deadline:
            fail("the page's sound did not start in an audio worklet after a click: %s" %
                 browser.evaluate("JSON.stringify(QM.audio && {state: QM.audio.ctx.state, played: QM.audio.played, "
                                  "node: String(QM.audio.node)})"))
        time.sleep(0.1)
    key("keyDown", "x", "KeyX", 88, "x")
    key("keyUp", "x", "KeyX", 88)
    recorded("key x")
    key("rawKeyDown", "Escape", "Escape", 27)
    key("keyUp", "Escape", "Escape", 27)
    recorded("key Escape")
    key("rawKeyDown", "F7", "F7", 118)
    key("keyUp", "F7", "F7", 118)
    recorded("key F7")
    # A held key is held in the frames that run while it is down.
    key("rawKeyDown", "Shift", "ShiftLeft", 16, modifiers=8)
    recorded("key Shift")
    key("keyUp", "Shift", "ShiftLeft", 16)
    print("input run: the pointer, both buttons, a character, Escape, F7 and a held Shift reached the game "
          "through the picture fitted to a window of 1280x800 (1067x800, sharp), and the first click started "
          "the sound")

    # Without the focus the game stands still (no frame passes), and goes on when it comes back.
    def passes_in(seconds):
        before = browser.evaluate("QM.passes")
        time.sleep(seconds)
        return browser.evaluate("QM.passes") - before
    browser.evaluate("window.dispatchEvent(new Event('blur'))")
    time.sleep(0.3)
    if passes_in(1.0) != 0:
        fail("frames passed in the page while it had not the focus")
    browser.evaluate("window.dispatchEvent(new Event('focus'))")
    if passes_in(1.0) < 10:
        fail("the game did not go on when the page had the focus again")
    browser.call("Emulation.clearDeviceMetricsOverride", {})
    print("focus: the game stands still while the page has not the focus, and goes on when it has it again")

    pause_box_holds_the_game(browser, key)
    # The browser's keys for loading the page again stay the browser's; the game's keys are the game's.
    for name, ctrl, shift, browsers in [("F5", False, False, True), ("F11", False, False, True), ("r", True, False, True),
                                        ("R", True, True, True), ("F7", False, False, False),
                                        ("x", True, False, False), ("Tab", False, False, False)]:
        taken = browser.evaluate("!window.dispatchEvent(new KeyboardEvent('keydown', {key: %s, ctrlKey: %s, "
                                 "shiftKey: %s, cancelable: true}))" %
                                 (json.dumps(name), json.dumps(ctrl), json.dumps(shift)))
        if taken == browsers:
            fail("the page %s %s%s%s" % ("takes" if taken else "leaves the browser", "Ctrl+" if ctrl else "",
                                         "Shift+" if shift else "", name))
    print("keys: F5, F11 and Ctrl+R stay the browser's; the game's keys are the game's")


PAUSE_BUTTONS = ["Play", "Quit", "Restart", "Options..."]
BOX = """(function(){var b=document.getElementById('box');if(!b||b.hidden)return null;
  return {caption:b.querySelector('h1').textContent,
          buttons:Array.from(b.querySelectorAll('button')).map(function(x){return x.textContent;}),
          checks:Array.from(b.querySelectorAll('input')).map(function(x){return x.parentNode.textContent.trim();})};})()"""


def pause_box_holds_the_game(browser, key):
    """The pause key opens the page's pause box with the window's buttons; the game stands still under it."""
    def box(want, what):
        deadline = time.time() + 30
        while True:
            got = browser.evaluate(BOX)
            if (got is None) == (want is None) and (got is None or got["caption"] == want):
                return got
            if time.time() > deadline:
                fail("%s: the page's box is %r (dialogs: %r)" % (what, got, browser.dialogs[-3:]))
            time.sleep(0.1)

    def press(label):
        browser.evaluate("Array.from(document.querySelectorAll('#box button')).filter(function(b){"
                         "return b.textContent===%s;})[0].click()" % json.dumps(label))

    key("keyDown", "p", "KeyP", 80, "p")
    key("keyUp", "p", "KeyP", 80)
    paused = box("The Keeper's Lamp", "the pause key")
    if paused["buttons"] != PAUSE_BUTTONS:
        fail("the pause box's buttons are %r, not %r" % (paused["buttons"], PAUSE_BUTTONS))
    passes = browser.evaluate("QM.passes")
    time.sleep(0.5)
    if browser.evaluate("QM.passes") != passes:
        fail("the game went on under the pause box")
    press("Options...")
    options = box("The Keeper's Lamp - Options", "Options... of the pause box")
    for wanted in ("Subtitles", "Music", "Sound effects", "Quick text"):
        if wanted not in options["checks"]:
            fail("the options box has no %r: %r" % (wanted, options))
    press("Cancel")
    box("The Keeper's Lamp", "Cancel of the options box")
    press("Play")
    box(None, "Play of the pause box")
    deadline = time.time() + 10
    while browser.evaluate("QM.passes") <= passes:
        if time.time() > deadline:
            fail("the game did not go on after Play")
        time.sleep(0.1)
    print("pause box: %r, the game held under it; Options... opened the options box, whose Cancel "
          "went back to it; Play went on" % paused["buttons"])


def zero_period_page_answers(browser, url):
    """A game whose frames run back to back (a frame period of 0) leaves the page answering."""
    browser.call("Page.navigate", {"url": url})
    deadline = time.time() + RUN_TIMEOUT
    try:
        while not browser.evaluate("typeof QM !== 'undefined' && QM.platform !== 0 && QM.passes > 0", timeout=20):
            if time.time() > deadline:
                fail("the game with a frame period of 0 did not start in the page")
            time.sleep(0.2)
        first = browser.evaluate("QM.passes", timeout=20)
        time.sleep(2)
        then = browser.evaluate("QM.passes", timeout=20)
    except TimeoutError:
        fail("the page of a game with a frame period of 0 stopped answering")
    if then <= first:
        fail("the game with a frame period of 0 stood still in the page (%d frames, then %d)" % (first, then))
    print("frame period 0: the page kept answering, %d frames in 2 s" % (then - first))


def saves_in(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                out[os.path.relpath(os.path.join(root, n), folder)] = f.read()
    return out


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quillkit", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--web-engine", required=True)
    ap.add_argument("--game", required=True)
    ap.add_argument("--keep", help="keep the work folder here")
    ap.add_argument("--site", help="play this site, made already (quillkit release's web zip unpacked), "
                                   "instead of exporting the game: the save run alone")
    a = ap.parse_args()

    if not shutil.which("emcc"):
        skip("no Emscripten (emcc)")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        skip("no Chromium")
    if not (os.path.isfile(os.path.join(a.web_engine, "quillmoor.js")) and
            os.path.isfile(os.path.join(a.web_engine, "quillmoor.wasm"))):
        skip("the web engine is not built in " + a.web_engine + " (emcmake cmake -S . -B build-web -DQM_WEB=ON)")

    work = a.keep or tempfile.mkdtemp(prefix="qm-web-")
    os.makedirs(work, exist_ok=True)
    try:
        started = time.time()
        site = os.path.join(work, "site")
        if a.site:
            shutil.copytree(a.site, site)
        else:
            r = subprocess.run([a.quillkit, "export-web", a.game, site, "--engine", a.web_engine],
                               capture_output=True, text=True)
            if r.returncode != 0:
                fail("quillkit export-web: " + r.stdout + r.stderr)
        for name in ("index.html", "quillmoor.js", "quillmoor.wasm", "game/SAMPLE.KZ0", "game/SAMPLE.KZ1"):
            if not os.path.isfile(os.path.join(site, name)):
                fail("the exported folder has no " + name)
        # The same game with frames back to back (a frame period of 0), in a folder of the site.
        zero_src = os.path.join(work, "zero")
        shutil.copytree(a.game, os.path.join(zero_src, "sample"))
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(a.game)), "kit"), os.path.join(zero_src, "kit"))
        boot = os.path.join(zero_src, "sample", "scripts", "boot.quill")
        with open(boot) as f:
            text = f.read()
        zero_text = "\n".join("min_jiffies = 0" if l.startswith("min_jiffies =") else l for l in text.split("\n"))
        if zero_text == text:
            fail("the sample's boot script sets no min_jiffies")
        with open(boot, "w") as f:
            f.write(zero_text)
        r = subprocess.run([a.quillkit, "export-web", os.path.join(zero_src, "sample"), os.path.join(site, "zero"),
                            "--engine", a.web_engine], capture_output=True, text=True) if not a.site else None
        if r and r.returncode != 0:
            fail("quillkit export-web of the game with a frame period of 0: " + r.stdout + r.stderr)
        # The replays, beside the game's files: the save run, and the load run up to the study.
        shutil.copy(os.path.join(a.game, "tests", "save_midway.txt"), os.path.join(site, "game", "save.txt"))
        with open(os.path.join(a.game, "tests", "load_and_finish.txt")) as f:
            lines = [l for l in f if not l.strip() or l.lstrip().startswith("#") or int(l.split()[0]) <= 220]
        with open(os.path.join(site, "game", "load.txt"), "w") as f:
            f.writelines(lines)
        with open(os.path.join(site, "game", "players.txt"), "w") as f:
            f.write(PLAYERS_RUN)

        # The native runs: the save, then the load in a new process with the same home.
        native = os.path.join(work, "native")
        native_home = os.path.join(work, "native-home")
        os.makedirs(native)
        os.makedirs(native_home)
        game = os.path.join(site, "game", "SAMPLE.KZ0")
        native_seconds = run_native(a.engine, native_home, game, os.path.join(site, "game", "save.txt"),
                                    SAVE_RUN_FRAMES, SAVE_RUN_SHOTS, native, os.path.join(native, "sound.wav"))
        native_saves = saves_in(os.path.join(native_home, ".local", "share"))
        if not native_saves:
            fail("the native run saved nothing")
        native_load = os.path.join(work, "native-load")
        os.makedirs(native_load)
        run_native(a.engine, native_home, game, os.path.join(site, "game", "load.txt"), LOAD_RUN_FRAMES,
                   LOAD_RUN_SHOTS, native_load)
        native_players = os.path.join(work, "native-players")
        os.makedirs(native_players)
        run_native(a.engine, native_home, game, os.path.join(site, "game", "players.txt"), PLAYERS_RUN_FRAMES,
                   PLAYERS_RUN_SHOTS, native_players)

        # The site, served.
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
        sock.close()
        handler = lambda *args, **kw: QuietHandler(*args, directory=site, **kw)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/index.html?arg=--headless&arg=--seed&arg=%s" % (port, SEED)

        profile = os.path.join(work, "profile")
        log = open(os.path.join(work, "chromium.log"), "w")
        browser = Browser(chromium, profile, log)
        try:
            browser.open_page()
            url = (base + "&arg=--input&arg=save.txt&fetch=save.txt&arg=--frames&arg=%d&shots=%s" %
                   (SAVE_RUN_FRAMES, ",".join(map(str, SAVE_RUN_SHOTS))))
            t0 = time.time()
            play_in_page(browser, url, expect_box=True, harness=["--audio-out", "/sound.wav"])
            page_seconds = time.time() - t0
            compare_pictures("save run", native, captures(browser, SAVE_RUN_SHOTS), SAVE_RUN_SHOTS)
            with open(os.path.join(native, "sound.wav"), "rb") as f:
                native_sound = f.read()
            page_sound = read_page_file(browser, "/sound.wav")
            if page_sound != native_sound:
                fail("the sound recorded in the page (%d bytes) differs from the native recording (%d bytes)" %
                     (len(page_sound), len(native_sound)))
            print("save run: the sound recorded in the page equals the native recording (%d bytes)" % len(native_sound))
            for rel, data in native_saves.items():
                got = read_page_file(browser, "/home/web_user/.local/share/" + rel)
                if got != data:
                    fail("the page's %s differs from the native one" % rel)
            print("save run: the box asked for the save's name (%r); the page's saves equal the native ones (%s)" %
                  (browser.dialogs, ", ".join(sorted(native_saves))))
            # The browser's storage has the save before the browser goes.
            deadline = time.time() + 30
            while not browser.evaluate("(Module.qmStored || 0) > 0 && !Module.qmStoring"):
                if time.time() > deadline:
                    fail("the page never wrote its files to the browser's storage")
                time.sleep(0.1)
            # The speed of the page against the native engine, both on the virtual clock, with page loading.
            print("save run: %d frames in the page in %.1f s (%.0f frames a second), natively in %.1f s (%.0f)" %
                  (SAVE_RUN_FRAMES, page_seconds, SAVE_RUN_FRAMES / page_seconds, native_seconds,
                   SAVE_RUN_FRAMES / max(native_seconds, 0.001)))
        finally:
            browser.close()
        if a.site:
            server.shutdown()
            print("the site played the save run as the native engine did, in %.0f s" % (time.time() - started))
            return

        # The browser again, on the same profile: the save is there, and the load plays on as natively.
        browser = Browser(chromium, profile, log)
        try:
            browser.open_page()
            # The address also names the stored save for the engine's output files, as a link might.
            stored_save = "/home/web_user/.local/share/" + sorted(native_saves)[0]
            url = (base + "&arg=--input&arg=load.txt&fetch=load.txt&arg=--frames&arg=%d&shots=%s"
                   "&arg=--record&arg=%s&arg=--dump-vars&arg=%s" %
                   (LOAD_RUN_FRAMES, ",".join(map(str, LOAD_RUN_SHOTS)), stored_save, stored_save))
            play_in_page(browser, url, expect_box=False)
            compare_pictures("load run", native_load, captures(browser, LOAD_RUN_SHOTS), LOAD_RUN_SHOTS)
            for rel, data in native_saves.items():
                if read_page_file(browser, "/home/web_user/.local/share/" + rel) != data:
                    fail("the page's %s changed in a run whose address named it for --record and --dump-vars" % rel)
            print("load run: the save survived the browser's restart and an address naming it for the engine's "
                  "output, and the replay's expectations held")
            url = (base + "&arg=--input&arg=players.txt&fetch=players.txt&arg=--frames&arg=%d&shots=%s" %
                   (PLAYERS_RUN_FRAMES, ",".join(map(str, PLAYERS_RUN_SHOTS))))
            play_in_page(browser, url, expect_box=False)
            compare_pictures("players run", native_players, captures(browser, PLAYERS_RUN_SHOTS), PLAYERS_RUN_SHOTS)
            print("players run: the key help, the opaque text box and the pad's marks with their names show in the "
                  "page as natively")
            address_options_are_checked(browser)
            storage_keeps_other_pages_files(browser)
            page = "http://127.0.0.1:%d/index.html" % port
            second_tab_waits(browser, page)
            input_reaches_the_game(browser, page)
            zero_period_page_answers(browser, "http://127.0.0.1:%d/zero/index.html" % port)
        finally:
            browser.close()
            server.shutdown()
        print("web sample test passed in %.0f s" % (time.time() - started))
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except TimeoutError as e:
        fail(str(e))
