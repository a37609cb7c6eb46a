#!/usr/bin/env python3
"""Publish benchmark: N publish windows at once on the stand-in editor page, the window shell
(marvento_shell_e2e publish-n: hidden 1280 x 900 windows, a store per account, as one publish
request opens them) against the floor (marvento_publish_floor: N bare WebKitGTK views, each on a
persistent network session of its own). Per run: the time from opening to every window's first
finished load, the peak summed PSS of the UI process and every WebKit child (smaps_rollup,
sampled every 0.25 s) and the WebKit processes and summed PSS 30 s after the last window closed.
Runs alternate (program, floor, other...), medians are printed, after what the figures depend
on (setup_facts.py) and with each run's load average at its start and end.

With --job, the floor also does what the end-to-end workflow does in the real program: a main
window on the service's page, three sign-in windows, closed, three editor windows, closed, and
prints processes and PSS at idle and 30 s after the last close.

    publish_bench.py <build dir> [--windows 1,10,30] [--runs 3] [--other <marvento_shell_e2e>] [--job]

Runs itself inside tests/sites/netns.sh (root) with the stand-in sites; needs a display (wrap in
xvfb-run -a -s "-screen 0 1920x1200x24" without one). Figures, not a test.
"""
import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from proc_tree import cpu_seconds, descendants, pss_kib
from setup_facts import cache_value, describe, load

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EDITOR = "https://zhuanlan.zhihu.com/write"
SIGN_INS = ["https://www.zhihu.com/signin", "https://mp.toutiao.com/auth/page/login", "https://passport.baidu.com/v2/"]
EDITORS = [EDITOR, "https://mp.toutiao.com/profile_v4/graphic/publish", "https://baijiahao.baidu.com/builder/rc/edit"]


def footprint(root):
    """(WebKit processes, summed PSS KiB of the root and every process below it)."""
    webkit, total = 0, 0
    for pid in descendants(root):
        try:
            comm = open(f"/proc/{pid}/comm").read().strip()
        except OSError:
            continue
        pss = pss_kib(pid)
        if pss is None:
            continue
        total += pss
        if comm.startswith("WebKit"):
            webkit += 1
    return webkit, total


def settle(root, limit=120):
    """Waits until the process tree rests (under 5 % of one core for a second) before a run's
    windows open. The main window's page draws for seconds after it appears (without a GPU every
    frame is drawn on the CPU), and a run that starts during that work pays for it on a machine
    with few cores: the program and the floor each start from their rest."""
    deadline = time.time() + limit
    before = cpu_seconds(root)
    while time.time() < deadline:
        time.sleep(1)
        now = cpu_seconds(root)
        if now - before < 0.05:
            return
        before = now
    print(f"the process tree did not come to rest within {limit} s; measuring anyway", file=sys.stderr, flush=True)


class Sampler:
    """The peak summed PSS of a process tree while it runs."""

    def __init__(self, root):
        self.root, self.peak, self.running = root, 0, True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, footprint(self.root)[1])
            time.sleep(0.25)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def read_until(process, word, limit=900):
    deadline = time.time() + limit
    while time.time() < deadline:
        line = process.stdout.readline()
        if not line:
            raise SystemExit(f"the process ended before '{word}'")
        if line.startswith(word + " ") or line.strip() == word:
            parts = line.split()
            return int(parts[-1]) if len(parts) > 1 and parts[-1].isdigit() else 0
    raise SystemExit(f"no '{word}' within {limit} s")


def editors_booted(since_ms, count, limit=900, platform="zhihu"):
    """When the count-th editor page since since_ms (Unix ms) asked the stand-in for its start-up
    data: the page's own script runs as it loads, so this marks the same moment in every window,
    the program's or the floor's."""
    deadline = time.time() + limit
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    while time.time() < deadline:
        with opener.open(f"http://127.0.0.1:8990/records?platform={platform}&kind=bootstrap", timeout=60) as answer:
            times = sorted(r["at"] for r in json.load(answer) if r["at"] >= since_ms)
        if len(times) >= count:
            return times[count - 1]
        time.sleep(0.2)
    raise SystemExit(f"fewer than {count} editor pages started within {limit} s")


def fresh_env(work):
    os.makedirs(work, exist_ok=True)
    return dict(os.environ, XDG_DATA_HOME=f"{work}/data", XDG_STATE_HOME=f"{work}/state", XDG_CACHE_HOME=f"{work}/cache",
                XDG_CONFIG_HOME=f"{work}/config", WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")


def run_shell(program, windows, work):
    env = dict(fresh_env(work), MARVENTO_BENCH_WINDOWS=str(windows), MARVENTO_BENCH_URL=EDITOR)
    p = subprocess.Popen([program, "publish-n", work], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, cwd=work)
    try:
        opening = read_until(p, "opening")
        sampler = Sampler(p.pid)
        loaded = read_until(p, "all-loaded")
        read_until(p, "closed")
        peak = sampler.stop()
        read_until(p, "settled")
        after = footprint(p.pid)
        p.stdin.write("done\n")
        p.stdin.flush()
        p.wait(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
    return {"ms": (loaded - opening) / 1e6, "peak": peak, "procs_after": after[0], "pss_after": after[1]}


def start_floor(floor, work):
    p = subprocess.Popen([floor], env=fresh_env(work), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, cwd=work)
    read_until(p, "ready")
    return p


def send(p, line):
    p.stdin.write(line + "\n")
    p.stdin.flush()


def quit_floor(p):
    if p.poll() is None:
        send(p, "quit")
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()


def run_floor(floor, windows, work, main_url="data:text/html,<title>Main</title>", editor=EDITOR, platform="zhihu",
              covers=()):
    """With `covers` (files), every window's editor is also handed them, one per cover input, once
    it has loaded; the windows close 3 s after every editor previews them all."""
    p = start_floor(floor, work)
    covered = None
    try:
        send(p, f"main {main_url}")
        read_until(p, "main-loaded")
        settle(p.pid)
        sampler = Sampler(p.pid)
        opening = time.time_ns()
        send(p, "open " + " ".join(f"a{i} {editor}" for i in range(windows)))
        loaded = read_until(p, "all-loaded")
        booted = editors_booted(opening / 1e6, windows, platform=platform)
        if covers:
            send(p, "covers " + " ".join(covers))
            covered = (read_until(p, "all-covered") - opening) / 1e6
        time.sleep(3)
        send(p, "close")
        read_until(p, "closed")
        peak = sampler.stop()
        time.sleep(30)
        after = footprint(p.pid)
    finally:
        quit_floor(p)
    return {"ms": (loaded - opening) / 1e6, "boot_ms": booted - opening / 1e6, "peak": peak, "procs_after": after[0],
            "pss_after": after[1], "covered_ms": covered}


def run_floor_job(floor, work, main_url):
    p = start_floor(floor, work)
    try:
        send(p, f"main {main_url}")
        read_until(p, "main-loaded")
        time.sleep(10)
        idle = footprint(p.pid)
        send(p, "open " + " ".join(f"a{i} {url}" for i, url in enumerate(SIGN_INS)))
        read_until(p, "all-loaded")
        send(p, "close")
        read_until(p, "closed")
        send(p, "open " + " ".join(f"a{i} {url}" for i, url in enumerate(EDITORS)))
        read_until(p, "all-loaded")
        send(p, "close")
        read_until(p, "closed")
        time.sleep(30)
        after = footprint(p.pid)
    finally:
        quit_floor(p)
    return {"procs_idle": idle[0], "pss_idle": idle[1], "procs_after": after[0], "pss_after": after[1]}


def start_sites(work):
    sites = subprocess.Popen(["node", os.path.join(SOURCE, "tests/sites/server.mjs"), "--cert", os.environ["MARVENTO_SITES_CERT"],
                              "--key", os.environ["MARVENTO_SITES_KEY"], "--port", "443", "--control-port", "8990"],
                             stdout=subprocess.PIPE, stderr=open(f"{work}/sites.err", "w"), text=True)
    read_until(sites, "ready", 60)
    return sites


def start_service(build, work):
    origin = cache_value(build, "MARVENTO_SERVICE_ORIGIN")
    host, port = re.match(r"^http://([0-9.]+):([0-9]+)$", origin).groups()
    service = subprocess.Popen(["node", os.path.join(SOURCE, "service/src/main.js"), "--data-dir", f"{work}/service",
                                "--site", os.path.join(SOURCE, "web/out"), "--host", host, "--port", port],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        try:
            socket.create_connection((host, int(port)), timeout=1).close()
            return service, origin + "/web"
        except OSError:
            time.sleep(0.2)
    raise SystemExit("the web service did not start")


def stop(*children):
    """Ends the helper processes a run started (none for those it did not)."""
    for child in children:
        if child:
            child.terminate()
            child.wait(timeout=30)


def enter_namespace(script):
    """Starts the script again inside tests/sites/netns.sh, with its arguments, unless it runs there."""
    if not os.environ.get("MARVENTO_SITES_CERT"):
        os.execvp("bash", ["bash", os.path.join(SOURCE, "tests/sites/netns.sh"), sys.executable, os.path.abspath(script),
                           *sys.argv[1:]])


def mib(kib):
    return f"{kib / 1024:.0f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--windows", default="1,10,30")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--other", help="another build's marvento_shell_e2e, measured in the same alternation")
    parser.add_argument("--job", action="store_true")
    args = parser.parse_args()
    enter_namespace(__file__)
    build = os.path.abspath(args.build)
    program, floor = f"{build}/marvento_shell_e2e", f"{build}/marvento_publish_floor"
    subjects = [("program", program), ("floor", floor)] + ([("other", os.path.abspath(args.other))] if args.other else [])
    for line in describe(build, args.other and os.path.abspath(args.other)):
        print(line, flush=True)
    work = tempfile.mkdtemp(prefix="marvento-publish-bench-")
    sites = start_sites(work)
    service = None
    try:
        for windows in [int(n) for n in args.windows.split(",")]:
            results = {name: [] for name, _ in subjects}
            for run in range(args.runs):
                for name, binary in subjects:
                    run_work = f"{work}/{name}-{windows}-{run}"
                    load_before = load()
                    result = run_floor(binary, windows, run_work) if name == "floor" else run_shell(binary, windows, run_work)
                    load_after = load()
                    shutil.rmtree(run_work, ignore_errors=True)
                    results[name].append(result)
                    print(f"N={windows} run {run} {name:8} loaded {result['ms']:.0f} ms, peak {mib(result['peak'])} MiB, "
                          f"30 s after close {result['procs_after']} WebKit processes {mib(result['pss_after'])} MiB, "
                          f"load {load_before:.2f} -> {load_after:.2f}", flush=True)
            floor_ms = statistics.median(r["ms"] for r in results["floor"])
            floor_peak = statistics.median(r["peak"] for r in results["floor"])
            for name, _ in subjects:
                rs = results[name]
                ms, peak = statistics.median(r["ms"] for r in rs), statistics.median(r["peak"] for r in rs)
                print(f"N={windows} median of {len(rs)} {name:8} loaded {ms:.0f} ms ({ms / floor_ms:.2f} x floor), "
                      f"peak {mib(peak)} MiB ({peak / floor_peak:.2f} x floor), 30 s after close "
                      f"{statistics.median(r['procs_after'] for r in rs)} WebKit processes "
                      f"{mib(statistics.median(r['pss_after'] for r in rs))} MiB", flush=True)
        if args.job:
            service, main_url = start_service(build, work)
            jobs = [run_floor_job(floor, f"{work}/job-{run}", main_url) for run in range(args.runs)]
            for run, job in enumerate(jobs):
                print(f"job run {run} floor: idle {job['procs_idle']} WebKit processes {mib(job['pss_idle'])} MiB, 30 s after "
                      f"the last close {job['procs_after']} WebKit processes {mib(job['pss_after'])} MiB", flush=True)
            print(f"job median of {len(jobs)} floor: idle {mib(statistics.median(j['pss_idle'] for j in jobs))} MiB, after "
                  f"{mib(statistics.median(j['pss_after'] for j in jobs))} MiB", flush=True)
    finally:
        stop(sites, service)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
