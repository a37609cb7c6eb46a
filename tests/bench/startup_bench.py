#!/usr/bin/env python3
"""Start-up benchmark: process start to the main window's page finished loading, the program
(its own assembly with a load observer) against the floor (a minimal WebKitGTK program on the
same embedded page), run alternately; then the PSS of the program and its WebKit processes with
the main window idle.

    startup_bench.py <marvento-startup-probe> <marvento-startup-floor> [runs] [other probe]

A fourth argument names another build's probe (an earlier version, say), run in the same
alternation.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from proc_tree import descendants, pss_kib


def start_to_loaded(command, env):
    started = time.time_ns()
    out = subprocess.run([command], env=env, capture_output=True, text=True, timeout=120).stdout
    for line in out.splitlines():
        if line.startswith("loaded "):
            return (int(line.split()[1]) - started) / 1e6
        if line.startswith("{"):
            return (json.loads(line)["loaded"] - started) / 1e6
    raise SystemExit(f"{command} reported no finished load:\n{out}")


def main():
    probe, floor = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    other = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    work = tempfile.mkdtemp(prefix="marvento-bench-")
    env = dict(os.environ, XDG_DATA_HOME=f"{work}/data", XDG_STATE_HOME=f"{work}/state",
               XDG_CACHE_HOME=f"{work}/cache", XDG_CONFIG_HOME=f"{work}/config",
               WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1", MARVENTO_PROBE_HOLD_MS="0")
    os.chdir(work)
    # One warm-up each, so caches and fonts are equally warm.
    start_to_loaded(probe, env)
    start_to_loaded(floor, env)
    if other:
        start_to_loaded(other, env)
    program, minimal, others = [], [], []
    for _ in range(runs):
        program.append(start_to_loaded(probe, env))
        minimal.append(start_to_loaded(floor, env))
        if other:
            others.append(start_to_loaded(other, env))
    p, f = statistics.median(program), statistics.median(minimal)
    print(f"start to page loaded, median of {runs}: program {p:.0f} ms, floor {f:.0f} ms, ratio {p / f:.2f}")
    print("  program runs:", " ".join(f"{v:.0f}" for v in program))
    print("  floor runs:  ", " ".join(f"{v:.0f}" for v in minimal))
    if other:
        o = statistics.median(others)
        print(f"  other {o:.0f} ms, ratio {o / f:.2f}; runs:", " ".join(f"{v:.0f}" for v in others))

    for name, command in [("program", probe)] + ([("other", other)] if other else []):
        idle_pss(name, command, env)


def idle_pss(name, probe, env):
    idle = subprocess.Popen([probe], env=dict(env, MARVENTO_PROBE_HOLD_MS="12000"),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    idle.stdout.readline()  # the page has loaded
    time.sleep(4)
    peak, detail, names = 0, {}, {}
    for _ in range(10):
        pids = descendants(idle.pid)
        sample = {pid: pss_kib(pid) or 0 for pid in pids}
        for pid in pids:
            try:
                names[pid] = open(f"/proc/{pid}/comm").read().strip()
            except OSError:
                pass
        total = sum(sample.values())
        if total > peak:
            peak, detail = total, sample
        time.sleep(0.5)
    idle.wait(timeout=60)
    print(f"idle PSS, {name} and WebKit processes: peak {peak / 1024:.1f} MiB "
          f"({', '.join(f'{names.get(p, p)} {v / 1024:.1f}' for p, v in detail.items())})")


if __name__ == "__main__":
    main()
