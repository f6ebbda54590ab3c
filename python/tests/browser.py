"""Headless chromium driven through its DevTools protocol on a pipe (--remote-debugging-pipe),
with nothing but the standard library: load a page, run script in it, and collect what its
console and its uncaught exceptions said."""

import json
import os
import select
import shutil
import subprocess
import tempfile
import time

FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--remote-debugging-pipe"]


class BrowserError(RuntimeError):
    pass


class Page:
    """One tab: its session, and the console lines and exceptions seen since it opened."""

    def __init__(self, browser, session, target):
        self.browser, self.session, self.target = browser, session, target
        self.problems, self.loads = [], set()

    def evaluate(self, expression):
        """The value of a script expression (awaited when it is a promise); its exception raises."""
        result = self.browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                        "awaitPromise": True}, self.session)
        if "exceptionDetails" in result:
            raise BrowserError(json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def dom(self):
        return self.evaluate("document.documentElement.outerHTML")

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})


class Browser:
    def __init__(self, executable, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="zedivi-chromium-")
        to_browser = os.pipe()
        from_browser = os.pipe()

        def pipes_as_3_and_4():
            # Through fresh numbers first: dup2 onto the number a descriptor already has would
            # leave it closed on exec.
            reading, writing = os.dup(to_browser[0]), os.dup(from_browser[1])
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        args = [executable] + FLAGS + ["--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.process = subprocess.Popen(args + ["about:blank"], preexec_fn=pipes_as_3_and_4, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.writer, self.reader = to_browser[1], from_browser[0]
        self.pending, self.last_id, self.sessions = b"", 0, {}

    def _message(self, deadline):
        while b"\0" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.reader], [], [], left)[0]:
                raise BrowserError("chromium did not answer in time")
            chunk = os.read(self.reader, 1 << 16)
            if not chunk:
                raise BrowserError("chromium ended")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        message = json.loads(text)
        self._note(message)
        return message

    def _note(self, message):
        page = self.sessions.get(message.get("sessionId"))
        method, params = message.get("method"), message.get("params", {})
        if page is None:
            return
        if method == "Runtime.exceptionThrown":
            page.problems.append("exception: " + json.dumps(params["exceptionDetails"]))
        elif method == "Runtime.consoleAPICalled":
            page.problems.append("console.{}: {}".format(params["type"], json.dumps(params["args"])))
        elif method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
            page.problems.append("log: " + params["entry"]["text"])
        elif method == "Page.javascriptDialogOpening":
            # An alert() would hold the page until answered: note it and dismiss it.
            page.problems.append("dialog: " + params["message"])
            self._send("Page.handleJavaScriptDialog", {"accept": False}, page.session)
        elif method == "Page.lifecycleEvent" and params["name"] == "load":
            page.loads.add(params["loaderId"])

    def _send(self, method, params=None, session=None):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.writer, json.dumps(message).encode() + b"\0")
        return self.last_id

    def call(self, method, params=None, session=None):
        sent = self._send(method, params, session)
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._message(deadline)
            if answer.get("id") == sent:
                if "error" in answer:
                    raise BrowserError("{}: {}".format(method, answer["error"]))
                return answer["result"]

    def open(self, address):
        """A new tab showing address once its load event has fired."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session, target)
        self.sessions[session] = page
        for domain in ("Runtime", "Log", "Page"):
            self.call(domain + ".enable", session=session)
        self.call("Page.setLifecycleEventsEnabled", {"enabled": True}, session)
        navigated = self.call("Page.navigate", {"url": address}, session)
        if "errorText" in navigated:
            raise BrowserError("{}: {}".format(address, navigated["errorText"]))
        deadline = time.monotonic() + self.timeout
        # The load of this navigation, not of the blank page before it.
        while navigated["loaderId"] not in page.loads:
            self._message(deadline)
        return page

    def close(self):
        try:
            self.call("Browser.close")
        except BrowserError:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.writer)
        os.close(self.reader)
        shutil.rmtree(self.profile, ignore_errors=True)
