#!/usr/bin/env python3
"""Sync-log history benchmark: what a long history costs, beside an empty one. The history is
made as a user's weeks would make it: 200 requests (--requests) of an article of 5.6 KiB
with three covers of 800 KiB (a different three each time) to 5 Toutiao accounts, each job
ending in its window's result report, every other job failed: 1,000 entries, half of which can
be continued. Everything runs inside tests/sites/netns.sh with the stand-in sites and the local
web service; the Toutiao accounts are signed in on the stand-in.

Harness part (marvento-harness, driven over its JSON lines; a command's
time is from writing its request to reading its answer, the events written before the answer
included, their lines measured and not parsed):
- the history: each request's answer time as it grows, then sync-logs.json's size and the cover
  files on disk;
- per run, on a copy of the history and on an empty one, alternately: one more request with
  three covers to 10 accounts (its answer), four progress reports from each job's window (each
  report's time and the size of its update event), each job's result report; sync-logs.json's
  size after.
GUI part (with a display): the real program under WebKitWebDriver.
- start-up: marvento-startup-probe from process start to the main window's page loaded, on the
  history and on an empty data directory, alternately (--startup-runs);
- one batch: the main window signed in on the service's sync-log page (where the editor leaves
  the user after a request; its running entries spin) and on the workbench home (--pages), one
  request with three covers to 10 accounts whose jobs run the real script on the stand-in editor
  to their end; the CPU time of the main window's web process from the request until it rests
  again, the number of update events it heard, and when the request answered and the jobs ended.
  --other-program names another build's marvento, measured beside on the empty history.
Each comparison alternates its two sides (--runs); medians are printed beside every run's
figures and its load average at start and end, after what the figures depend on
(setup_facts.py).

    sync_log_history_bench.py <build dir> [--requests 200] [--runs 3] [--startup-runs 7]
                              [--other <marvento-harness>] [--other-program <marvento>]
                              [--pages /web/sync-log,/web] [--no-gui]

--other names another build's harness (an earlier version, say): it builds its history as far as
it gets (an earlier version refuses once the file nears its cap, and says with what), and its
figures on an empty history are measured in the same alternation.

Runs itself inside tests/sites/netns.sh (root); the GUI part needs a display (xvfb-run -a -s
"-screen 0 1920x1200x24") and -DMARVENTO_WEB=ON. Figures, not a test.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from proc_tree import cpu_seconds, descendants
from publish_bench import enter_namespace, fresh_env, settle, start_service, start_sites, stop
from publish_request_bench import (APP_DIR, CASES, Driver, INVOKE, account_records, note, other_windows, payload_of,
                                   remove, set_scenario, sign_in, wait_until)
from setup_facts import describe, load
from startup_bench import start_to_loaded

CASE = CASES["toutiao-covers"]
HISTORY_ACCOUNTS = 5
BATCH_ACCOUNTS = 10
STEPS = ["步骤 1/4：正在填写标题…", "步骤 2/4：正在写入正文内容…", "步骤 3/4：正在上传封面图片…", "步骤 4/4：正在点击预览并发布…"]
EDITOR = CASE["editor"]
EMAIL, PASSWORD = "history-bench@example.com", "correct horse 1"
LIMIT = 900  # seconds: a hang guard for every wait below, not a figure
# The head of an entry in a list, as the program writes it.
ENTRY_HEAD = re.compile(rb'\{"id":"(sync-[^"]+)","userId":(?:null|"[^"]*"),"accountId":"([^"]+)"')


class Harness:
    """marvento-harness on a data directory, one request at a time."""

    def __init__(self, binary, work):
        self.work = work
        env = {k: v for k, v in fresh_env(work).items() if not k.startswith("MARVENTO_")}
        env.update({"HOME": work, "XDG_DATA_DIRS": "/usr/local/share:/usr/share"})
        for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(proxy, None)
        self.stderr = open(f"{work}/harness.err", "wb")
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr, env=env, cwd=work)
        self.next_id = 1

    def ask(self, request):
        """(answer, [(event name, payload bytes, payload text)], seconds)."""
        request = dict(request, id=self.next_id)
        self.next_id += 1
        line = (json.dumps(request, ensure_ascii=False) + "\n").encode()
        events = []
        started = time.perf_counter()
        self.process.stdin.write(line)
        self.process.stdin.flush()
        while True:
            out = self.process.stdout.readline()
            if not out:
                raise SystemExit(f"the harness ended before answering {str(request)[:200]}; see {self.work}/harness.err")
            if out.startswith(b'{"event":'):
                name = out[10:out.index(b'"', 10)].decode()
                events.append((name, len(out) - len(f'{{"event":"{name}","payload":}}\n'), out))
                continue
            seconds = time.perf_counter() - started
            return json.loads(out), events, seconds

    def call(self, command, args=None, window="main", url="app://localhost/web"):
        return self.ask({"window": window, "url": url, "command": command, "args": args or {}})

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=LIMIT)
        self.stderr.close()


def sign_up(origin):
    """The service user the history belongs to: signed up once, signed in by every GUI run."""
    request = urllib.request.Request(f"{origin}/api/auth/sign-up/email", method="POST",
                                     data=json.dumps({"name": "Bench", "email": EMAIL, "password": PASSWORD}).encode(),
                                     headers={"content-type": "application/json", "origin": origin})
    with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=60) as answer:
        return json.load(answer)["user"]["id"]


def seed(work, accounts):
    data = f"{work}/data/{APP_DIR}"
    os.makedirs(data, exist_ok=True)
    for account in accounts:
        account["profileDir"] = f"{data}/profiles/{account['id']}"
    with open(f"{data}/accounts.json", "w", encoding="utf-8") as f:
        json.dump(accounts, f, ensure_ascii=False, indent=2)
    return data


def copy_data(source, work):
    """A data directory like `source`'s: its files are hard links, as the program replaces a file
    by writing a new one and never changes one in place."""
    os.makedirs(f"{work}/data", exist_ok=True)
    shutil.copytree(f"{source}/data/{APP_DIR}", f"{work}/data/{APP_DIR}", copy_function=os.link)
    return f"{work}/data/{APP_DIR}"


def disk(data):
    """(sync-logs.json bytes, cover files, their bytes)."""
    log = f"{data}/sync-logs.json"
    covers = f"{data}/covers"
    names = os.listdir(covers) if os.path.isdir(covers) else []
    return (os.path.getsize(log) if os.path.exists(log) else 0, len(names),
            sum(os.path.getsize(f"{covers}/{n}") for n in names))


def publish(h, ids, title):
    """One request; answers (seconds, error, {account id: (window, log id)}, update events)."""
    answer, events, seconds = h.call("publish_content_to_connected_accounts", {"payload": payload_of(CASE, ids, title)})
    if "error" in answer:
        return seconds, answer["error"], {}, events
    listed = [text for name, _, text in events if name == "sync-logs-updated"][-1]
    logs = {}
    for match in ENTRY_HEAD.finditer(listed):
        if len(logs) == len(ids):
            break
        logs.setdefault(match.group(2).decode(), match.group(1).decode())
    windows = {}
    listed_windows = h.ask({"windows": True})[0]["windows"]
    for window in listed_windows:
        for id in ids:
            if window["label"].startswith("toutiao-publish-") and f"-{id.replace('-', '')}-" in window["label"]:
                windows[id] = (window, logs[id])
    if len(windows) != len(ids):
        raise SystemExit(f"found {len(windows)} publish windows for {len(ids)} jobs: {sorted(w['label'] for w in listed_windows)}")
    return seconds, None, windows, events


def report(h, window, command, payload):
    answer, events, seconds = h.ask({"window": window["label"], "url": window["url"], "command": command,
                                     "args": {"payload": payload}})
    if "error" in answer:
        raise SystemExit(f"{command}: {answer['error']}")
    return seconds, max((size for name, size, _ in events if name == "sync-logs-updated"), default=0)


def end_job(h, id, window, log_id, failed):
    return report(h, window, "report_toutiao_publish_result", {
        "accountId": id, "logId": log_id, "url": EDITOR, "title": "", "bodyText": "",
        "status": "failure" if failed else "success", "statusMessage": "发布失败，请稍后重试" if failed else "发布成功",
        "resultType": "publish", "publishedUrl": None})


def build_history(binary, work, accounts, user, requests):
    """Makes the history through `binary`; answers (answer seconds of each request, the refusal
    that stopped it or None)."""
    seed(work, accounts)
    h = Harness(binary, work)
    times, refusal = [], None
    try:
        if "error" in h.call("set_active_desktop_user", {"userId": user})[0]:
            raise SystemExit("set_active_desktop_user failed")
        ids = [a["id"] for a in accounts[:HISTORY_ACCOUNTS]]
        for request in range(requests):
            seconds, error, windows, _ = publish(h, ids, f"第 {request + 1} 篇：多账号发布的一周")
            if error:
                refusal = f"request {request + 1} refused after {seconds * 1000:.0f} ms: {error}"
                break
            times.append(seconds)
            for k, id in enumerate(ids):
                window, log_id = windows[id]
                end_job(h, id, window, log_id, (request * len(ids) + k) % 2 == 1)
            if (request + 1) % 20 == 0:
                note(f"history: {request + 1} requests, sync-logs.json {disk(f'{work}/data/{APP_DIR}')[0] >> 20} MiB")
    finally:
        h.close()
    return times, refusal


def measure(binary, source, work, accounts, user):
    """One more 10-account request on a copy of `source`'s data (or on none), its jobs' progress
    and result reports."""
    data = copy_data(source, work) if source else seed(work, [dict(a) for a in accounts])
    before = disk(data)
    h = Harness(binary, work)
    try:
        h.call("set_active_desktop_user", {"userId": user})
        ids = [a["id"] for a in accounts[:BATCH_ACCOUNTS]]
        answer_s, error, windows, events = publish(h, ids, "再发一篇：十个账号")
        if error:
            return {"error": error}
        request_event = max((size for name, size, _ in events if name == "sync-logs-updated"), default=0)
        progress, results = [], []
        for step in STEPS:
            for id in ids:
                window, log_id = windows[id]
                progress.append(report(h, window, "report_toutiao_publish_progress",
                                       {"accountId": id, "logId": log_id, "statusMessage": step, "stage": "bench"}))
        for k, id in enumerate(ids):
            window, log_id = windows[id]
            results.append(end_job(h, id, window, log_id, k % 2 == 1))
    finally:
        h.close()
    return {"before": before, "after": disk(data), "answer_ms": answer_s * 1000, "request_event": request_event,
            "progress_ms": [s * 1000 for s, _ in progress], "progress_event": max(e for _, e in progress),
            "result_ms": [s * 1000 for s, _ in results], "result_event": max(e for _, e in results)}


def kib(n):
    return f"{n / 1024:.0f} KiB"


def print_disk(label, figures):
    size, files, cover_bytes = figures
    print(f"{label}: sync-logs.json {size / 1048576:.2f} MiB, {files} cover files {cover_bytes / 1048576:.0f} MiB", flush=True)


# The batch as the page sees it: counts the update events and marks when each of the request's
# entries ended; then sends the request.
BATCH = """
const done = arguments[arguments.length - 1];
const payload = arguments[0];
const marks = window.__benchMarks = { events: 0, ended: {}, failed: {} };
window.__MARVENTO__.event.listen('sync-logs-updated', (entries) => {
  marks.events += 1;
  const now = Date.now();
  for (const e of (entries || []).slice(0, payload.accountIds.length)) {
    if (e.articleTitle !== payload.title || e.id in marks.ended) continue;
    if (e.status !== 'processing' && e.status !== 'syncing') {
      marks.ended[e.id] = now;
      if (e.status !== 'success') marks.failed[e.id] = e.statusMessage;
    }
  }
}).then(() => {
  marks.start = Date.now();
  return window.__MARVENTO_INTERNALS__.invoke('publish_content_to_connected_accounts', { payload });
}).then((v) => { marks.answered = Date.now(); done(marks); },
        (e) => { marks.answered = Date.now(); marks.error = String(e); done(marks); });"""

SIGN_IN = """
const done = arguments[arguments.length - 1];
fetch('/api/auth/sign-in/email', { method: 'POST', credentials: 'include', headers: { 'content-type': 'application/json' },
                                   body: JSON.stringify({ email: arguments[0], password: arguments[1] }) })
  .then((r) => done(r.status), (e) => done(String(e)));"""


def web_processes(root):
    found = []
    for pid in descendants(root):
        try:
            if open(f"/proc/{pid}/comm").read().strip().startswith("WebKitWebProces"):
                found.append(pid)
        except OSError:
            pass
    return found


def run_batch(program, source, work, accounts, origin, page):
    """One batch in the real program, its main window on `page`."""
    if source:
        copy_data(source, work)
    else:
        seed(work, [dict(a) for a in accounts])
    driver = Driver(program, fresh_env(work))
    try:
        wait_until("the hand-over to the service", lambda: driver.script("return location.href").startswith(origin), 120)
        wait_until("the sign-in screen", lambda: driver.script(
            "return location.pathname === '/login' && typeof window.__MARVENTO__ === 'object'"), 120)
        status = driver.async_script(SIGN_IN, EMAIL, PASSWORD)
        if status != 200:
            raise SystemExit(f"the web sign-in answered {status}")
        driver.script(f"location.href = '{page}'")
        # The page stands once it shows the desktop's lists (the sync-log page its rows).
        wait_until(f"the page {page}", lambda: driver.script(
            "return location.pathname === arguments[0] && !!document.querySelector('aside') && (arguments[0] !== '/web/sync-log'"
            " || document.querySelectorAll('tr[data-log-id]').length > 0 || document.body.innerText.includes('还没有发布日志'))",
            page), 300)
        settle(driver.pid)
        main = web_processes(driver.pid)
        if len(main) != 1:
            raise SystemExit(f"expected one web process before the batch, found {main}")
        main = main[0]
        cpu_before = cpu_seconds(main)
        ids = [a["id"] for a in accounts[:BATCH_ACCOUNTS]]
        marks = driver.async_script(BATCH, payload_of(CASE, ids, "再发一篇：十个账号"))
        if "error" in marks:
            raise SystemExit(f"publish_content_to_connected_accounts: {marks['error']}")
        marks = wait_until("every job's end", lambda: (lambda m: m if len(m["ended"]) >= len(ids) else None)(
            driver.script("return window.__benchMarks")), LIMIT, 1)
        wait_until("the publish windows' close", lambda: not other_windows(), 120, 0.2)
        settle(main, LIMIT)
        cpu = cpu_seconds(main) - cpu_before
        if marks["failed"]:
            raise SystemExit(f"jobs failed: {marks['failed']}")
    finally:
        driver.quit()
    return {"cpu_s": cpu, "events": marks["events"], "answer_ms": marks["answered"] - marks["start"],
            "ended_ms": max(marks["ended"].values()) - marks["start"]}


def alternate(runs, sides, run_one):
    """Runs every side once per round, in order; answers {side: [result, ...]}."""
    results = {side: [] for side in sides}
    for run in range(runs):
        for side in sides:
            load_before = load()
            result = run_one(side, run)
            result["load"] = (load_before, load())
            results[side].append(result)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--requests", type=int, default=200, help="the history's requests, to 5 accounts each")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--other", help="another build's marvento-harness, measured beside this build's")
    parser.add_argument("--other-program", help="another build's marvento, measured beside on the empty history")
    parser.add_argument("--pages", default=["/web/sync-log", "/web"], type=lambda text: text.split(","),
                        help="the main window's pages during the batch")
    parser.add_argument("--no-gui", action="store_true", help="the harness part only")
    args = parser.parse_args()
    enter_namespace(__file__)
    build = os.path.abspath(args.build)
    harness, program, probe = f"{build}/marvento-harness", f"{build}/marvento", f"{build}/marvento-startup-probe"
    other = args.other and os.path.abspath(args.other)
    for line in describe(build, other):
        print(line, flush=True)
    work = tempfile.mkdtemp(prefix="marvento-sync-log-history-bench-")
    os.chdir(work)  # the programs read no .env of the checkout
    sites = start_sites(work)
    service, main_url = start_service(build, work)
    origin = main_url.rsplit("/web", 1)[0]
    try:
        set_scenario("toutiao", {"editor": {"coverLayout": "triple"}})
        user = sign_up(origin)
        accounts = account_records(CASE, sign_in(CASE, BATCH_ACCOUNTS), "", user)

        # The history.
        history = f"{work}/history"
        started = time.time()
        times, refusal = build_history(harness, history, [dict(a) for a in accounts], user, args.requests)
        if refusal:
            raise SystemExit(f"this build's history stopped: {refusal}")
        marks = [1, 50, 100, 150, 200]
        print(f"history of {len(times)} requests made in {time.time() - started:.0f} s; request answer at request "
              + ", ".join(f"{n}: {times[n - 1] * 1000:.0f} ms" for n in marks if n <= len(times)), flush=True)
        print_disk("history", disk(f"{history}/data/{APP_DIR}"))
        if other:
            other_history = f"{work}/other-history"
            times_other, refusal_other = build_history(other, other_history, [dict(a) for a in accounts], user,
                                                       args.requests)
            print(f"other: {len(times_other)} requests of the history started; request answer at request "
                  + ", ".join(f"{n}: {times_other[n - 1] * 1000:.0f} ms" for n in marks + [len(times_other)]
                              if n <= len(times_other)) + f"; {refusal_other or 'not refused'}", flush=True)
            print_disk("other's history", disk(f"{other_history}/data/{APP_DIR}"))
            remove(other_history)

        # One more request and its jobs' reports, on the history and on an empty one.
        sides = ["empty", "history"] + (["other empty"] if other else [])

        def harness_run(side, run):
            run_work = f"{work}/harness-{side.replace(' ', '-')}-{run}"
            result = measure(other if side.startswith("other") else harness, history if side == "history" else None,
                             run_work, accounts, user)
            remove(run_work)
            if "error" in result:
                print(f"run {run} {side:11} refused: {result['error']}", flush=True)
                return result
            print(f"run {run} {side:11} 10-account request answered {result['answer_ms']:.0f} ms (its event "
                  f"{kib(result['request_event'])}); progress reports median {statistics.median(result['progress_ms']):.1f} ms, "
                  f"max {max(result['progress_ms']):.1f} ms, largest event {kib(result['progress_event'])}; result reports "
                  f"median {statistics.median(result['result_ms']):.1f} ms, max {max(result['result_ms']):.1f} ms; "
                  f"sync-logs.json {result['before'][0] / 1048576:.2f} -> {result['after'][0] / 1048576:.2f} MiB; "
                  f"load {load():.2f}", flush=True)
            return result

        results = alternate(args.runs, sides, harness_run)
        for side, rs in results.items():
            rs = [r for r in rs if "error" not in r]
            if not rs:
                continue
            reports = sorted(m for r in rs for m in r["progress_ms"])
            print(f"median of {len(rs)} {side:11} request answered {statistics.median(r['answer_ms'] for r in rs):.0f} ms; "
                  f"progress reports median {statistics.median(reports):.1f} ms, 90th percentile "
                  f"{reports[int(len(reports) * 0.9)]:.1f} ms, max {reports[-1]:.1f} ms, over 50 ms "
                  f"{sum(m > 50 for m in reports)} of {len(reports)}; their events at most "
                  f"{kib(max(r['progress_event'] for r in rs))}", flush=True)

        if not args.no_gui:
            # Start-up to the main window's page.
            def startup_run(side, run):
                run_work = f"{work}/startup-{side}-{run}"
                if side == "history":
                    copy_data(history, run_work)
                ms = start_to_loaded(probe, dict(fresh_env(run_work), MARVENTO_PROBE_HOLD_MS="0"))
                remove(run_work)
                return {"ms": ms}

            startup_run("empty", "warm-up")
            startup = alternate(args.startup_runs, ["empty", "history"], startup_run)
            for side, rs in startup.items():
                print(f"start-up to the main page, {side:7}: median {statistics.median(r['ms'] for r in rs):.0f} ms; runs "
                      + " ".join(f"{r['ms']:.0f}" for r in rs) + f"; load {rs[0]['load'][0]:.2f} -> {rs[-1]['load'][1]:.2f}",
                      flush=True)
            ratio = statistics.median(r["ms"] for r in startup["history"]) / statistics.median(r["ms"] for r in startup["empty"])
            print(f"start-up ratio history / empty {ratio:.2f}", flush=True)

            # One batch's events in the main window.
            other_program = args.other_program and os.path.abspath(args.other_program)
            for page in args.pages:
                def batch_run(side, run):
                    run_work = f"{work}/batch-{side.replace(' ', '-')}-{run}"
                    binary = other_program if side.startswith("other") else program
                    result = run_batch(binary, history if side == "history" else None, run_work, accounts, origin, page)
                    remove(run_work)
                    print(f"{page} run {run} {side:13} main window web process CPU {result['cpu_s']:.2f} s for "
                          f"{result['events']} update events; request answered {result['answer_ms']:.0f} ms, jobs ended "
                          f"{result['ended_ms']:.0f} ms; load {load():.2f}", flush=True)
                    return result

                batches = alternate(args.runs, ["empty", "history"] + (["other empty"] if other_program else []),
                                    batch_run)
                for side, rs in batches.items():
                    print(f"{page} median of {len(rs)} {side:13} main window web process CPU "
                          f"{statistics.median(r['cpu_s'] for r in rs):.2f} s for "
                          f"{statistics.median(r['events'] for r in rs):.0f} events; request answered "
                          f"{statistics.median(r['answer_ms'] for r in rs):.0f} ms", flush=True)
    finally:
        stop(sites, service)
        remove(work)


if __name__ == "__main__":
    main()
