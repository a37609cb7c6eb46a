#!/usr/bin/env python3
"""Publish-request benchmark: the real program (build/marvento under WebKitWebDriver, its main
window on the local web service) publishes one article to N connected Zhihu accounts through its
own command, publish_content_to_connected_accounts, called through the main window's bridge as
the editor page calls it; the stand-in sites play the platform. The floor is publish_bench.py's:
N bare WebKitGTK windows on sessions of their own, on the same stand-in editor page, its main
window on the page the program's main window stands on (the service's sign-in screen).

The N accounts are signed in on the stand-in's sign-in endpoint and written to the program's
account store before it starts, so the program's quick validation of each passes and N jobs
start. Each run starts from rest: the request (the floor: the opening of its views) waits until
the process tree has been idle for a second (publish_bench.settle). Per run:
- to editors: from the request (the floor: from opening its views) until every window's editor
  page had started, marked by the stand-in when each page's own script asks it for its start-up
  data as the page loads: the same moment in the program's windows and the floor's. It includes
  the request's quick validation of every account and the making of every job's window;
- first reports: until every job's first progress report in the sync log (the injected script
  found the editor and starts filling it; it starts 1.8 s after the page's load event, or 3.2 s
  after it was injected, by design); beside it the floor's first finished load of every window;
- peak: summed PSS of the program and every process below it, from before the request until
  the last publish window closed (every job ended; the program closes a job's window with its
  result);
- 30 s after: WebKit processes and summed PSS 30 s after that.
Before the figures it prints what they depend on (setup_facts.py): the build type and commit,
the display and its screen size, the cores and any drawing switch; each run prints the load
average at its start and end. A program run also prints when the accounts were validated (the
request's entries reached the sync log), when the request answered (every job's window was
opened) and when the jobs ended.
Runs alternate (program, floor), medians are printed; what is waited for goes to standard error.

    publish_request_bench.py <build dir> [--accounts 1,10,30] [--runs 2] [--logs <folder>] [--other <marvento>]

--other names another build's program (an earlier version, say), measured in the same alternation.

Runs itself inside tests/sites/netns.sh (root); needs a display (xvfb-run -a -s "-screen 0
1920x1200x24") and -DMARVENTO_WEB=ON. Figures, not a test.
"""
import argparse
import json
import os
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from proc_tree import descendants
from publish_bench import (Sampler, editors_booted, enter_namespace, footprint, fresh_env, mib, run_floor, settle,
                           start_service, start_sites)
from setup_facts import describe, load

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
APP_DIR = "com.halvik.marvento"
USER = "bench-user"
LIMIT = 900  # seconds: a hang guard for every wait below, not a figure


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def note(text):
    print(f"{time.strftime('%H:%M:%S')} {text}", file=sys.stderr, flush=True)


def wait_until(what, condition, limit=LIMIT, pause=0.5):
    note(f"waiting for {what}")
    deadline = time.time() + limit
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(pause)
    raise SystemExit(f"no {what} within {limit} s")


def sign_in_zhihu(count):
    """Session tokens (z_c0) from the stand-in's own sign-in endpoint, one per account."""
    context = ssl.create_default_context(cafile=os.environ["MARVENTO_SITES_CA"])
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), urllib.request.ProxyHandler({}))
    tokens = []
    for i in range(count):
        request = urllib.request.Request("https://www.zhihu.com/api/v3/oauth/sign_in", method="POST",
                                         data=json.dumps({"username": f"bench{i}", "password": "x"}).encode(),
                                         headers={"content-type": "application/json"})
        with opener.open(request, timeout=60) as answer:
            cookies = answer.headers.get_all("Set-Cookie") or []
        token = next((c.split(";", 1)[0].split("=", 1)[1] for c in cookies if c.startswith("z_c0=")), None)
        if not token:
            raise SystemExit(f"the Zhihu stand-in set no session cookie: {cookies}")
        tokens.append(token)
    return tokens


def seed_accounts(work, tokens):
    """The account store as the program writes it after N sign-ins."""
    data = f"{work}/data/{APP_DIR}"
    os.makedirs(data, exist_ok=True)
    accounts = []
    for i, token in enumerate(tokens):
        id = f"zhihu-{1700000000000000 + i}"
        accounts.append({
            "id": id, "userId": USER, "platform": "Zhihu", "platformKey": "zhihu", "displayName": f"知乎账号 {i}",
            "avatarUrl": None, "accountId": f"bench-{i}", "status": "connected", "statusMessage": "已连接",
            "loginUrl": "https://www.zhihu.com/", "cookieSnapshot": f"z_c0={token}", "cookieNames": ["z_c0"],
            "nativeCookies": [{"name": "z_c0", "value": token, "domain": ".zhihu.com", "path": "/", "secure": True,
                               "http_only": True}],
            "profileDir": f"{data}/profiles/{id}", "detectionMode": "watchdog", "lastCheckedAt": None,
            "lastLoginAt": None, "createdAt": 1700000000, "updatedAt": 1700000000,
        })
    with open(f"{data}/accounts.json", "w", encoding="utf-8") as f:
        json.dump(accounts, f, ensure_ascii=False, indent=2)
    return [a["id"] for a in accounts]


class Driver:
    """The program under WebKitWebDriver, spoken to in plain W3C WebDriver."""

    def __init__(self, binary, env):
        self.port = free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until("WebDriver port", self.listening, 60, 0.1)
        capabilities = {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}
        self.session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})["sessionId"]
        self.pid = wait_until("program process", self.program, 60, 0.1)
        # The request answers once its jobs are made, which takes longer than the default 30 s.
        self.call("POST", f"/session/{self.session}/timeouts", {"script": LIMIT * 1000})

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def program(self):
        for pid in descendants(self.process.pid):
            try:
                if open(f"/proc/{pid}/comm").read().strip() == "marvento":
                    return pid
            except OSError:
                pass
        return None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"content-type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=LIMIT) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            raise SystemExit(f"WebDriver {method} {path}: {error.code} {error.read().decode(errors='replace')[:400]}")

    def script(self, body, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": body, "args": list(args)})

    def async_script(self, body, *args):
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": body, "args": list(args)})

    def quit(self):
        try:
            self.call("DELETE", f"/session/{self.session}")
        except OSError:
            pass
        try:
            wait_until("program exit", lambda: not os.path.exists(f"/proc/{self.pid}")
                       or ") Z " in open(f"/proc/{self.pid}/stat").read(), 30, 0.2)
        except (SystemExit, OSError):
            pass
        self.process.terminate()
        self.process.wait(timeout=60)


INVOKE = """
const done = arguments[arguments.length - 1];
window.__MARVENTO_INTERNALS__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ error: String(e) }));"""

# Marks, in the page's clock, when the request's entries were first written to the sync log (its
# accounts' quick validation is over, the windows open next), when each entry first left its
# opening step (the script's first progress report) and when it ended; then sends the request.
PUBLISH = """
const done = arguments[arguments.length - 1];
const payload = arguments[0];
const marks = window.__benchMarks = { loaded: {}, ended: {}, messages: {}, entries: 0 };
const see = (entries) => {
  const now = Date.now();
  marks.entries = Math.max(marks.entries, entries.length);
  if (entries.length && !marks.recorded) marks.recorded = now;
  for (const e of entries) {
    if (!(e.id in marks.loaded) && e.statusMessage && !e.statusMessage.startsWith('步骤 0/')) marks.loaded[e.id] = now;
    if (!(e.id in marks.ended) && e.status !== 'processing' && e.status !== 'syncing') {
      marks.ended[e.id] = now;
      marks.messages[e.id] = e.status + ': ' + e.statusMessage;
    }
  }
};
window.__MARVENTO__.event.listen('sync-logs-updated', (entries) => see(entries || [])).then(() => {
  marks.start = Date.now();
  return window.__MARVENTO_INTERNALS__.invoke('publish_content_to_connected_accounts', { payload });
}).then((v) => { marks.answered = Date.now(); marks.answer = v; done(marks); },
        (e) => { marks.answered = Date.now(); marks.error = String(e); done(marks); });"""


def other_windows():
    """Visible top-level windows on this display other than the main window."""
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True).stdout
    names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
             for w in listed.split()]
    return [n for n in names if n != "Marvento"]


def ended(marks, accounts):
    if marks is None:
        raise SystemExit("the main window left its page during the publish")
    return marks if len(marks["ended"]) >= accounts else None


def run_program(binary, accounts, work, origin, logs=None):
    env = fresh_env(work)
    ids = seed_accounts(work, sign_in_zhihu(accounts))
    driver = Driver(binary, env)
    try:
        wait_until("the hand-over to the service", lambda: driver.script("return location.href").startswith(origin), 120)
        # Without a web sign-in the workbench goes to its sign-in screen, clearing the desktop user
        # on the way; the user is set once that screen stands (the calls need no web sign-in).
        wait_until("the sign-in screen", lambda: driver.script(
            "return location.pathname === '/login' && !!document.body && document.body.innerText.includes('欢迎回来')"
            " && typeof window.__MARVENTO__ === 'object'"), 120)
        time.sleep(3)
        answer = driver.async_script(INVOKE, "set_active_desktop_user", {"userId": USER})
        if "error" in answer:
            raise SystemExit(f"set_active_desktop_user: {answer['error']}")
        listed = driver.async_script(INVOKE, "list_connected_accounts", {})
        if len(listed.get("ok") or []) != accounts:
            raise SystemExit(f"the program lists {len(listed.get('ok') or [])} accounts, not {accounts}: {listed}")
        settle(driver.pid)
        idle = footprint(driver.pid)
        sampler = Sampler(driver.pid)
        payload = {"accountIds": ids, "title": "基准测试文章", "htmlContent": "<p>这是一篇基准测试文章的正文。</p>",
                   "mode": "publish", "tags": [], "coverLayout": "single", "coverImages": []}
        marks = driver.async_script(PUBLISH, payload)
        if "error" in marks:
            raise SystemExit(f"publish_content_to_connected_accounts: {marks['error']}")
        marks = wait_until("every job's end", lambda: ended(driver.script("return window.__benchMarks || null"), accounts),
                           LIMIT, 1)
        wait_until("the publish windows' close", lambda: not other_windows(), 120, 0.2)
        peak = sampler.stop()
        booted = editors_booted(marks["start"], accounts)
        failed = {k: v for k, v in marks["messages"].items() if not v.startswith("success")}
        if len(marks["loaded"]) < accounts or failed:
            raise SystemExit(f"not every job loaded its editor and succeeded: {marks}")
        time.sleep(30)
        after = footprint(driver.pid)
    finally:
        driver.quit()
        if logs:
            shutil.copy(f"{work}/state/{APP_DIR}/logs/desktop.log", f"{logs}/{os.path.basename(work)}.log")
    return {"boot_ms": booted - marks["start"], "ms": max(marks["loaded"].values()) - marks["start"], "answer_ms": marks["answered"] - marks["start"],
            "validated_ms": marks["recorded"] - marks["start"],
            "ended_ms": max(marks["ended"].values()) - marks["start"], "peak": peak, "procs_idle": idle[0],
            "pss_idle": idle[1], "procs_after": after[0], "pss_after": after[1]}


def remove(path):
    # GTK's document portal may have mounted itself below the XDG folders of a run.
    for line in reversed(open("/proc/self/mounts").read().splitlines()):
        point = line.split()[1]
        if point.startswith(path + "/"):
            subprocess.run(["umount", "-l", point])
    shutil.rmtree(path, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--accounts", default=[1, 10, 30], type=lambda text: [int(n) for n in text.split(",")],
                        help="how many accounts each batch publishes to, in order")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--logs", help="a folder to keep each program run's desktop log in")
    parser.add_argument("--other", help="another build's marvento, measured in the same alternation")
    args = parser.parse_args()
    enter_namespace(__file__)
    build = os.path.abspath(args.build)
    program, floor = f"{build}/marvento", f"{build}/marvento_publish_floor"
    for line in describe(build, args.other and os.path.abspath(args.other)):
        print(line, flush=True)
    work = tempfile.mkdtemp(prefix="marvento-publish-request-bench-")
    sites = start_sites(work)
    service, main_url = start_service(build, work)
    origin = main_url.rsplit("/web", 1)[0]
    try:
        for accounts in args.accounts:
            results = {"program": [], "floor": []}
            if args.other:
                results["other"] = []
            for run in range(args.runs):
                for name in results:
                    run_work = f"{work}/{name}-{accounts}-{run}"
                    binary = os.path.abspath(args.other) if name == "other" else program
                    logs = args.logs and os.path.abspath(args.logs)
                    load_before = load()
                    result = (run_floor(floor, accounts, run_work, f"{origin}/login") if name == "floor"
                              else run_program(binary, accounts, run_work, origin, logs))
                    load_after = load()
                    remove(run_work)
                    results[name].append(result)
                    extra = (f" (accounts validated {result['validated_ms']:.0f} ms, request answered "
                             f"{result['answer_ms']:.0f} ms, jobs ended {result['ended_ms']:.0f} ms; "
                             f"before it {result['procs_idle']} WebKit processes {mib(result['pss_idle'])} MiB)"
                             if name != "floor" else "")
                    print(f"N={accounts} run {run} {name:8} to editors {result['boot_ms']:.0f} ms "
                          f"({'all loaded' if name == 'floor' else 'first reports'} {result['ms']:.0f} ms), peak {mib(result['peak'])} MiB, "
                          f"30 s after close {result['procs_after']} WebKit processes {mib(result['pss_after'])} MiB, "
                          f"load {load_before:.2f} -> {load_after:.2f}{extra}",
                          flush=True)
            floor_ms = statistics.median(r["boot_ms"] for r in results["floor"])
            floor_peak = statistics.median(r["peak"] for r in results["floor"])
            for name, rs in results.items():
                ms, peak = statistics.median(r["boot_ms"] for r in rs), statistics.median(r["peak"] for r in rs)
                print(f"N={accounts} median of {len(rs)} {name:8} to editors {ms:.0f} ms ({ms / floor_ms:.2f} x floor), "
                      f"peak {mib(peak)} MiB ({peak / floor_peak:.2f} x floor), 30 s after close "
                      f"{statistics.median(r['procs_after'] for r in rs)} WebKit processes "
                      f"{mib(statistics.median(r['pss_after'] for r in rs))} MiB", flush=True)
    finally:
        for child in (sites, service):
            child.terminate()
            child.wait(timeout=30)
        remove(work)


if __name__ == "__main__":
    main()
