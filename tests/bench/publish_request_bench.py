#!/usr/bin/env python3
"""Publish-request benchmark: the real program (build/marvento under WebKitWebDriver, its main
window on the local web service) publishes one article to N connected accounts through its own
command, publish_content_to_connected_accounts, called through the main window's bridge as the
editor page calls it; the stand-in sites play the platform. Two cases: "zhihu", a short article
without covers to Zhihu accounts, and "toutiao-covers", an article of 5.6 KiB with three
covers of 800 KiB (a different three in every run) to Toutiao accounts, whose editor takes three
cover slots. The floor is publish_bench.py's: N bare WebKitGTK windows on sessions of their own,
on the case's stand-in editor page, its main window on the page the program's main window stands
on (the service's sign-in screen). A case with covers has a second floor beside it, "floor+covers":
the same, and once every page has loaded each bare view is handed three covers of the same size
(files, one to each of the editor's cover inputs through the view's file chooser, as a user
picks them), which the page uploads and previews as it does in the program's windows; its
windows close 3 s after every page shows the three. What the program adds over the page's own
work is its ratio to that floor.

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
  result); beside the covers floor's peak, when its pages previewed all covers;
- 30 s after: WebKit processes and summed PSS 30 s after that.
Before the figures it prints what they depend on (setup_facts.py): the build type and commit,
the display and its screen size, the cores and any drawing switch; each run prints the load
average at its start and end. A program run also prints when the accounts were validated (the
request's entries reached the sync log), when the request answered (every job's window was
opened) and when the jobs ended.
Runs alternate (program, floor), medians are printed; what is waited for goes to standard error.

    publish_request_bench.py <build dir> [--cases zhihu,toutiao-covers] [--accounts 1,10,30] [--runs 2]
                             [--logs <folder>] [--other <marvento>]

--other names another build's program (an earlier version, say), measured in the same alternation.

Runs itself inside tests/sites/netns.sh (root); needs a display (xvfb-run -a -s "-screen 0
1920x1200x24") and -DMARVENTO_WEB=ON. Figures, not a test.
"""
import argparse
import base64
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
import zlib

from proc_tree import descendants
from publish_bench import (EDITOR, Sampler, editors_booted, enter_namespace, footprint, fresh_env, mib, run_floor,
                           settle, start_service, start_sites, stop)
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


# What sets the two cases apart: the platform, its editor page and sign-in endpoint (whose
# session cookies the accounts carry), and the article.
CASES = {
    "zhihu": {"platform": "zhihu", "label": "知乎", "editor": EDITOR, "domain": ".zhihu.com", "covers": 0,
              "sign_in": ("https://www.zhihu.com/api/v3/oauth/sign_in", "username"), "session": "z_c0"},
    "toutiao-covers": {"platform": "toutiao", "label": "头条", "editor": "https://mp.toutiao.com/profile_v4/graphic/publish",
                       "domain": ".toutiao.com", "covers": 3,
                       "sign_in": ("https://mp.toutiao.com/passport/web/login/", "account"), "session": "sessionid"},
}
COVER_BYTES = 800 * 1024


def sign_in(case, count):
    """Each account's session cookies, [(name, value, httpOnly)], from the stand-in's own sign-in
    endpoint."""
    url, field = case["sign_in"]
    context = ssl.create_default_context(cafile=os.environ["MARVENTO_SITES_CA"])
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), urllib.request.ProxyHandler({}))
    sessions = []
    for i in range(count):
        request = urllib.request.Request(url, method="POST", data=json.dumps({field: f"bench{i}", "password": "x"}).encode(),
                                         headers={"content-type": "application/json"})
        with opener.open(request, timeout=60) as answer:
            headers = answer.headers.get_all("Set-Cookie") or []
        cookies = [(h.split(";", 1)[0].split("=", 1)[0], h.split(";", 1)[0].split("=", 1)[1], "httponly" in h.lower())
                   for h in headers]
        if not any(name == case["session"] for name, _, _ in cookies):
            raise SystemExit(f"the {case['platform']} stand-in set no session cookie: {headers}")
        sessions.append(cookies)
    return sessions


def account_records(case, sessions, data, user=USER):
    """The account records as the program writes them after N sign-ins."""
    platform = case["platform"]
    accounts = []
    for i, cookies in enumerate(sessions):
        id = f"{platform}-{1700000000000000 + i}"
        accounts.append({
            "id": id, "userId": user, "platform": platform.capitalize(), "platformKey": platform,
            "displayName": f"{case['label']}账号 {i}", "avatarUrl": None, "accountId": f"bench-{i}", "status": "connected",
            "statusMessage": "已连接", "loginUrl": f"https://{case['editor'].split('/')[2]}/",
            "cookieSnapshot": "; ".join(f"{name}={value}" for name, value, _ in cookies),
            "cookieNames": [name for name, _, _ in cookies],
            "nativeCookies": [{"name": name, "value": value, "domain": case["domain"], "path": "/", "secure": True,
                               "http_only": http_only} for name, value, http_only in cookies],
            "profileDir": f"{data}/profiles/{id}", "detectionMode": "watchdog", "lastCheckedAt": None,
            "lastLoginAt": None, "createdAt": 1700000000, "updatedAt": 1700000000,
        })
    return accounts


def seed_accounts(work, case, sessions):
    """The account store of a run's data directory; answers the accounts' ids."""
    data = f"{work}/data/{APP_DIR}"
    os.makedirs(data, exist_ok=True)
    accounts = account_records(case, sessions, data)
    with open(f"{data}/accounts.json", "w", encoding="utf-8") as f:
        json.dump(accounts, f, ensure_ascii=False, indent=2)
    return [a["id"] for a in accounts]


def cover_png(size=COVER_BYTES):
    """A PNG of about `size` bytes of noise (which does not compress), different every call."""
    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big"))
    width = 512
    height = max(1, size // (width * 3 + 1))
    rows = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0))
            + chunk(b"IEND", b""))


def cover_files(folder, count):
    """`count` covers of the program's size, fresh ones, as files in `folder`."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count):
        paths.append(f"{folder}/cover-{i + 1}.png")
        with open(paths[-1], "wb") as f:
            f.write(cover_png())
    return paths


def article_html():
    """An article of about 2,200 characters (5.6 KiB of HTML): headings, paragraphs and lists."""
    paragraph = ("多账号运营最花时间的不是写作本身，而是把同一篇文章分别发到每一个平台：标题长度、封面比例、"
                 "分类和标签的规则各不相同，每一步都要重新检查一遍。")
    parts = []
    for section in range(1, 6):
        parts.append(f"<h2>第 {section} 部分：发布前的准备</h2>")
        parts.extend(f"<p>{paragraph}（{section}.{n}）</p>" for n in range(1, 5))
        parts.append("<ul>" + "".join(f"<li>检查清单第 {n} 项：封面、标题与摘要</li>" for n in range(1, 4)) + "</ul>")
    return "".join(parts)


def payload_of(case, ids, title="基准测试文章"):
    covers = [{"name": f"cover-{i + 1}.png", "mimeType": "image/png", "bytesBase64": base64.b64encode(cover_png()).decode()}
              for i in range(case["covers"])]
    html = article_html() if covers else "<p>这是一篇基准测试文章的正文。</p>"
    return {"accountIds": ids, "title": title, "htmlContent": html, "mode": "publish",
            "category": "科技/数码" if case["platform"] == "toutiao" else "", "tags": [],
            "coverLayout": "triple" if len(covers) == 3 else "single", "coverImages": covers}


def set_scenario(platform, state):
    """Merges `state` into the stand-in platform's scenario."""
    request = urllib.request.Request("http://127.0.0.1:8990/state", method="POST",
                                     data=json.dumps({"platform": platform, **state}).encode(),
                                     headers={"content-type": "application/json"})
    urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=60).close()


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


def run_program(binary, case, accounts, work, origin, logs=None):
    env = fresh_env(work)
    ids = seed_accounts(work, case, sign_in(case, accounts))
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
        payload = payload_of(case, ids)
        marks = driver.async_script(PUBLISH, payload)
        if "error" in marks:
            raise SystemExit(f"publish_content_to_connected_accounts: {marks['error']}")
        marks = wait_until("every job's end", lambda: ended(driver.script("return window.__benchMarks || null"), accounts),
                           LIMIT, 1)
        wait_until("the publish windows' close", lambda: not other_windows(), 120, 0.2)
        peak = sampler.stop()
        booted = editors_booted(marks["start"], accounts, platform=case["platform"])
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
    parser.add_argument("--cases", default=list(CASES), type=lambda text: text.split(","),
                        help=f"which of {', '.join(CASES)} to measure, in order")
    parser.add_argument("--accounts", default=[1, 10, 30], type=lambda text: [int(n) for n in text.split(",")],
                        help="how many accounts each batch publishes to, in order")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--logs", help="a folder to keep each program run's desktop log in")
    parser.add_argument("--other", help="another build's marvento, measured in the same alternation")
    args = parser.parse_args()
    if unknown := [name for name in args.cases if name not in CASES]:
        parser.error(f"no case {', '.join(unknown)}; the cases are {', '.join(CASES)}")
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
        # The Toutiao editor takes the three covers in three slots.
        set_scenario("toutiao", {"editor": {"coverLayout": "triple"}})
        for case_name in args.cases:
            case = CASES[case_name]
            for accounts in args.accounts:
                results = {"program": [], "floor": []}
                if case["covers"]:
                    results["floor+covers"] = []
                if args.other:
                    results["other"] = []
                floors = [name for name in results if name.startswith("floor")]
                for run in range(args.runs):
                    for name in results:
                        run_work = f"{work}/{case_name}-{name}-{accounts}-{run}"
                        binary = os.path.abspath(args.other) if name == "other" else program
                        logs = args.logs and os.path.abspath(args.logs)
                        covers = cover_files(run_work, case["covers"]) if name == "floor+covers" else ()
                        load_before = load()
                        result = (run_floor(floor, accounts, run_work, f"{origin}/login", case["editor"], case["platform"],
                                            covers)
                                  if name in floors else run_program(binary, case, accounts, run_work, origin, logs))
                        load_after = load()
                        remove(run_work)
                        results[name].append(result)
                        extra = (f" (accounts validated {result['validated_ms']:.0f} ms, request answered "
                                 f"{result['answer_ms']:.0f} ms, jobs ended {result['ended_ms']:.0f} ms; "
                                 f"before it {result['procs_idle']} WebKit processes {mib(result['pss_idle'])} MiB)"
                                 if name not in floors else
                                 f" (covers previewed {result['covered_ms']:.0f} ms)" if result.get("covered_ms") else "")
                        print(f"{case_name} N={accounts} run {run} {name:12} to editors {result['boot_ms']:.0f} ms "
                              f"({'all loaded' if name in floors else 'first reports'} {result['ms']:.0f} ms), peak {mib(result['peak'])} MiB, "
                              f"30 s after close {result['procs_after']} WebKit processes {mib(result['pss_after'])} MiB, "
                              f"load {load_before:.2f} -> {load_after:.2f}{extra}",
                              flush=True)
                medians = {name: (statistics.median(r["boot_ms"] for r in rs), statistics.median(r["peak"] for r in rs))
                           for name, rs in results.items()}
                for name, rs in results.items():
                    ms, peak = medians[name]
                    others = [f for f in floors if f != name]
                    to = f" ({', '.join(f'{ms / medians[f][0]:.2f} x {f}' for f in others)})" if others else ""
                    of = f" ({', '.join(f'{peak / medians[f][1]:.2f} x {f}' for f in others)})" if others else ""
                    print(f"{case_name} N={accounts} median of {len(rs)} {name:12} to editors {ms:.0f} ms{to}, "
                          f"peak {mib(peak)} MiB{of}, 30 s after close "
                          f"{statistics.median(r['procs_after'] for r in rs)} WebKit processes "
                          f"{mib(statistics.median(r['pss_after'] for r in rs))} MiB", flush=True)
    finally:
        stop(sites, service)
        remove(work)


if __name__ == "__main__":
    main()
