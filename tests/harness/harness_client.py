"""Drives marvento-harness for black-box tests: a private home with its own XDG directories,
a clean MARVENTO_ environment, one harness process per session, answers matched by id."""

import json
import os
import shutil
import subprocess
import tempfile



def time_scale():
    """MARVENTO_TEST_TIME_SCALE: one factor for every hang guard of the tests (1 unless set)."""
    try:
        value = float(os.environ.get("MARVENTO_TEST_TIME_SCALE", ""))
    except ValueError:
        return 1.0
    return value if value > 0 else 1.0


def ceiling(seconds=0):
    """How long to wait for something that should come: at least two minutes, scaled. A healthy
    run stops waiting as soon as it comes, so only a loaded machine ever gets near it."""
    return max(seconds, 120) * time_scale()


TIMEOUT_SECONDS = ceiling(120)  # generous: the machine may run every suite at once
APP_DIR = "com.halvik.marvento"


class HarnessSession:
    """One harness run. Put store files and desktop entries in place before calling run()."""

    def __init__(self, harness, env=None):
        self.harness = harness
        self.root = tempfile.mkdtemp(prefix="marvento-harness-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.state_home = os.path.join(self.home, ".local", "state")
        self.work_dir = os.path.join(self.root, "work")  # no .env above it but the root's
        for path in (self.home, self.data_home, self.state_home, self.work_dir):
            os.makedirs(path, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("MARVENTO_")}
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_STATE_HOME": self.state_home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # Desktop entries come from this home and the system's directories only.
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
        })
        self.env.update(env or {})
        self.stderr = ""

    @property
    def data_dir(self):
        return os.path.join(self.data_home, APP_DIR)

    @property
    def log_dir(self):
        return os.path.join(self.state_home, APP_DIR, "logs")

    def write_store(self, name, records):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, name), "w", encoding="utf-8") as f:
            json.dump(records, f, ensure_ascii=False, indent=2)

    def log_lines(self):
        path = os.path.join(self.log_dir, "desktop.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def run(self, requests):
        """Sends the requests (dicts, or raw text lines) and returns every output line parsed,
        in order. Raises when the harness does not end in time or exits with an error."""
        lines = [r if isinstance(r, str) else json.dumps(r, ensure_ascii=False) for r in requests]
        proc = subprocess.run(
            [self.harness], input="\n".join(lines) + "\n", capture_output=True, text=True,
            env=self.env, cwd=self.work_dir, timeout=TIMEOUT_SECONDS)
        self.stderr = proc.stderr
        if proc.returncode != 0:
            raise AssertionError(
                f"harness exited with {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
        return [json.loads(line) for line in proc.stdout.splitlines()]

    def run_raw(self, lines):
        """Sends raw lines and returns the output lines as text, unparsed."""
        proc = subprocess.run(
            [self.harness], input="\n".join(lines) + "\n", capture_output=True, text=True,
            env=self.env, cwd=self.work_dir, timeout=TIMEOUT_SECONDS)
        self.stderr = proc.stderr
        if proc.returncode != 0:
            raise AssertionError(f"harness exited with {proc.returncode}\nstderr:\n{proc.stderr}")
        return proc.stdout.splitlines()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def answers(output):
    """The answers by id."""
    return {line["id"]: line for line in output if "id" in line}


def events(output):
    return [line for line in output if "event" in line]


def call(id, command, args=None, window=None, url=None):
    request = {"id": id, "command": command, "args": {} if args is None else args}
    if window is not None:
        request["window"] = window
    if url is not None:
        request["url"] = url
    return request


class LiveHarness:
    """One harness process driven a request at a time, for runs in which a request depends on
    an earlier answer (a window label, say). `ask` returns the answer; the events written before
    it are in `events_of[id]`."""

    def __init__(self, session, args=()):
        import queue
        import threading
        self.session = session
        self.proc = subprocess.Popen(
            [session.harness, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, env=session.env, cwd=session.work_dir)
        self.lines = queue.Queue()
        self.events_of = {}
        self.next_id = 1
        self.stderr_lines = []

        def pump(stream, sink):
            for line in stream:
                sink(line)
            sink(None)

        threading.Thread(target=pump, args=(self.proc.stdout, self.lines.put), daemon=True).start()
        self.stderr_pump = threading.Thread(target=pump, args=(
            self.proc.stderr, lambda l: l is not None and self.stderr_lines.append(l)), daemon=True)
        self.stderr_pump.start()

    def ask(self, request):
        import queue
        request = dict(request)
        request.setdefault("id", self.next_id)
        self.next_id = max(self.next_id, request["id"]) + 1
        self.proc.stdin.write(json.dumps(request, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        pending = []
        while True:
            try:
                line = self.lines.get(timeout=TIMEOUT_SECONDS)
            except queue.Empty:
                raise AssertionError(f"no answer to {request}\nstderr:\n{''.join(self.stderr_lines)}")
            if line is None:
                raise AssertionError(f"harness ended before answering {request}\nstderr:\n{''.join(self.stderr_lines)}")
            parsed = json.loads(line)
            if "event" in parsed:
                pending.append(parsed)
            elif parsed.get("id") == request["id"]:
                self.events_of[request["id"]] = pending
                return parsed
            else:
                raise AssertionError(f"unexpected line {parsed} while waiting for {request}")

    def call(self, command, args=None, window="main", url=None):
        request = {"command": command, "args": {} if args is None else args, "window": window}
        if url is not None:
            request["url"] = url
        return self.ask(request)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr_pump.join(timeout=TIMEOUT_SECONDS)
        self.session.stderr = "".join(self.stderr_lines)
        return self.proc.returncode
