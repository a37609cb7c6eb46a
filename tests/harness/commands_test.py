"""Black-box tests of the command table through marvento-harness: argument decoding with its
exact texts, the capability check, unknown names, diagnostics in the log file and opening
other applications."""

import argparse
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

from harness_client import HarnessSession, LiveHarness, answers, call, ceiling, events

HARNESS = None
DEBUG_BUILD = False
MAIN_URL = "app://localhost/web"
NOT_SIGNED_IN = "请先登录 Marvento 账号，再管理媒体账号。"


def entry(id, user_id, status="success", updated_at=1700000000, account_id="zhihu-1"):
    return {
        "id": id, "userId": user_id, "accountId": account_id, "accountDisplayName": "作者",
        "platform": "Zhihu", "platformKey": "zhihu", "operation": "publish",
        "articleTitle": "标题", "status": status, "statusMessage": "完成",
        "editorUrl": "https://zhuanlan.zhihu.com/write", "publishedUrl": None,
        "retryDraft": None, "createdAt": 1700000000, "updatedAt": updated_at,
        "finishedAt": 1700000000,
    }


class HarnessTest(unittest.TestCase):
    def session(self, env=None):
        s = HarnessSession(HARNESS, env)
        self.addCleanup(s.close)
        return s

    def invalid(self, key, command, reason):
        return f"invalid args `{key}` for command `{command}`: {reason}"


class DispatchTest(HarnessTest):
    def test_unknown_names_run_nothing(self):
        s = self.session()
        out = s.run([
            call(1, "List_sync_logs"),
            call(2, "list_sync_logs "),
            call(3, "nope", {"userId": "u1"}),
            call(4, "set_active_desktop_user ", {"userId": "u1"}),
            call(5, "list_sync_logs"),
        ])
        got = answers(out)
        self.assertEqual(got[1], {"id": 1, "error": "Unknown command List_sync_logs"})
        self.assertEqual(got[2], {"id": 2, "error": "Unknown command list_sync_logs "})
        self.assertEqual(got[3], {"id": 3, "error": "Unknown command nope"})
        self.assertEqual(got[4], {"id": 4, "error": "Unknown command set_active_desktop_user "})
        self.assertEqual(got[5], {"id": 5, "ok": []})
        self.assertEqual(events(out), [])  # no active user was ever set

    def test_capability_check_refuses_other_windows_and_origins(self):
        s = self.session()
        refused = "Command {} not allowed by ACL"
        out = s.run([
            # a platform window on a platform page may not call the user-interface group
            call(1, "list_sync_logs", window="zhihu-publish-1-zh1-0", url="https://zhuanlan.zhihu.com/write"),
            call(2, "open_macos_app", {"target": "/bin/true"}, window="zhihu-login-1",
                 url="https://www.zhihu.com/signin"),
            # the main window on a page that is neither the embedded site nor the service origin
            call(3, "record_frontend_diagnostic", {"payload": {"category": "c", "message": "m"}},
                 window="main", url="https://www.zhihu.com/"),
            call(4, "get_desktop_runtime_diagnostics", url="http://127.0.0.1:9/"),
            # back on the embedded page it may
            call(5, "list_sync_logs", url=MAIN_URL),
            # a window whose label only begins like the main window's
            call(6, "list_sync_logs", window="mainx", url=MAIN_URL),
        ])
        got = answers(out)
        self.assertEqual(got[1]["error"], refused.format("list_sync_logs"))
        self.assertEqual(got[2]["error"], refused.format("open_macos_app"))
        self.assertEqual(got[3]["error"], refused.format("record_frontend_diagnostic"))
        self.assertEqual(got[4]["error"], refused.format("get_desktop_runtime_diagnostics"))
        self.assertEqual(got[5], {"id": 5, "ok": []})
        self.assertEqual(got[6]["error"], refused.format("list_sync_logs"))
        self.assertEqual([line for line in s.log_lines() if "[frontend" in line], [])

    def test_answers_come_in_order_for_every_line(self):
        s = self.session()
        out = s.run(['{"id":"a","command":"list_sync_logs"}', "not json", "[1]",
                     '{"id":7}', call(8, "list_sync_logs")])
        self.assertEqual([line.get("id") for line in out], ["a", None, None, 7, 8])
        self.assertEqual(out[0], {"id": "a", "ok": []})
        self.assertIn("error", out[1])
        self.assertIn("error", out[2])
        self.assertIn("error", out[3])

    def test_ids_are_echoed_as_they_were_written(self):
        s = self.session()
        ids = ["123456789012345678901234567890", "-0", "1.50", "1e3", '"a\\u0041"', "[1, 2]", "null"]
        out = s.run_raw([f'{{"id":{i},"command":"list_sync_logs"}}' for i in ids] + ['{"command":"nope"}'])
        self.assertEqual([line.split(',"', 1)[0] for line in out],
                         [f'{{"id":{i}' for i in ids] + ['{"id":null'])


class ActiveUserAndSyncLogTest(HarnessTest):
    def test_a_user_id_from_the_page_keeps_the_log_on_one_line_and_short(self):
        s = self.session()
        forged = "u1\n[2025-01-01][00:00:00][INFO][marvento_lib] forged\x1b[2J"
        out = s.run([call(1, "set_active_desktop_user", {"userId": forged}),
                     call(2, "set_active_desktop_user", {"userId": "x" * 10_000_000})])
        self.assertEqual(answers(out)[1], {"id": 1, "ok": None})
        lines = s.log_lines()
        self.assertFalse(any(line.startswith("[2025-01-01]") for line in lines))
        self.assertFalse(any("\x1b" in line for line in lines))
        synced = [line for line in lines if "Syncing active desktop user context" in line]
        self.assertEqual(len(synced), 2)
        self.assertIn(r"user_id=u1\n[2025-01-01][00:00:00][INFO][marvento_lib] forged\u001b[2J", synced[0])
        self.assertLess(max(len(line) for line in lines), 1000)

    def test_set_active_desktop_user_arguments(self):
        s = self.session()
        s.write_store("sync-logs.json", [entry("sync-2", "u1"), entry("sync-1", "u2")])
        cmd = "set_active_desktop_user"
        out = s.run([
            call(1, cmd, {"userId": 5}),
            call(2, cmd, {"userId": ["u1"]}),
            call(3, cmd, {"userId": {"id": "u1"}}),
            call(4, cmd, {"userId": " u1 ", "platformKey": 1}),
            call(5, "list_sync_logs", {"stray": True}),
            call(6, cmd, {}),
            call(7, "list_sync_logs"),
            call(8, cmd, {"userId": None}),
            call(9, cmd, {"userid": "u1"}),  # keys are case-sensitive: no user
        ])
        got = answers(out)
        self.assertEqual(got[1]["error"],
                         self.invalid("userId", cmd, "invalid type: integer `5`, expected a string"))
        self.assertEqual(got[2]["error"], self.invalid("userId", cmd, "invalid type: sequence, expected a string"))
        self.assertEqual(got[3]["error"], self.invalid("userId", cmd, "invalid type: map, expected a string"))
        for i in (4, 6, 8, 9):
            self.assertEqual(got[i], {"id": i, "ok": None})
        self.assertEqual([e["id"] for e in got[5]["ok"]], ["sync-2"])
        self.assertEqual(got[7]["ok"], [])

        # Refused calls emit nothing; every accepted call announces both lists for its user.
        seen = [(line["event"], line["payload"]) for line in events(out)]
        u1_logs = [e for e in got[5]["ok"]]
        self.assertEqual(seen, [
            ("accounts-updated", []), ("sync-logs-updated", u1_logs),
            ("accounts-updated", []), ("sync-logs-updated", []),
            ("accounts-updated", []), ("sync-logs-updated", []),
            ("accounts-updated", []), ("sync-logs-updated", []),
        ])
        # Events are printed when emitted: before the answer of the call that sent them.
        order = [line.get("id", line.get("event")) for line in out]
        self.assertEqual(order[:6], [1, 2, 3, "accounts-updated", "sync-logs-updated", 4])

    def test_clear_sync_logs(self):
        s = self.session()
        s.write_store("sync-logs.json", [entry("sync-3", "u1"), entry("sync-2", "u2"), entry("sync-1", "u1")])
        out = s.run([
            call(1, "clear_sync_logs"),
            call(2, "set_active_desktop_user", {"userId": "u1"}),
            call(3, "clear_sync_logs", {"accountId": 7}),
            call(4, "list_sync_logs"),
            call(5, "set_active_desktop_user", {"userId": "u2"}),
            call(6, "list_sync_logs"),
        ])
        got = answers(out)
        self.assertEqual(got[1], {"id": 1, "error": NOT_SIGNED_IN})
        self.assertEqual(got[3], {"id": 3, "ok": "已清空同步日志。"})
        self.assertEqual(got[4], {"id": 4, "ok": []})
        self.assertEqual([e["id"] for e in got[6]["ok"]], ["sync-2"])
        with open(os.path.join(s.data_dir, "sync-logs.json"), encoding="utf-8") as f:
            self.assertEqual([e["id"] for e in json.load(f)], ["sync-2"])


class DiagnosticsTest(HarnessTest):
    LINE = re.compile(r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[(\w+)\]\[marvento_lib\] (.*)$")

    def frontend_lines(self, s):
        found = []
        for line in s.log_lines():
            m = self.LINE.match(line)
            if m and m.group(2).startswith("[frontend"):
                found.append((m.group(1), m.group(2)))
        return found

    def test_each_level_reaches_the_log_file_on_one_line(self):
        s = self.session()
        cmd = "record_frontend_diagnostic"

        def diag(id, **payload):
            return call(id, cmd, {"payload": payload})

        out = s.run([
            diag(1, category="desktop-data", level="error", message="load failed"),
            diag(2, category="auth-screen", level="warn", message="slow", context={"b": 2, "a": [1]}),
            diag(3, category="c", level="debug", message="not written"),
            diag(4, category="c", level="info", message="info"),
            diag(5, category="  layout-wrapper ", message="  Hello  "),
            diag(6, category="   ", level="WARN", message="upper case is info", context=None),
            diag(7, category="c", level="error", message="first\nsecond\r\nthird", context="two\nlines"),
            call(8, cmd, {"payload": ["c", "warning", "array form", 5]}),
        ])
        got = answers(out)
        for i in range(1, 9):
            self.assertEqual(got[i], {"id": i, "ok": None})
        self.assertEqual(self.frontend_lines(s), [
            ("ERROR", "[frontend:desktop-data] load failed"),
            ("WARN", '[frontend:auth-screen] slow context={"a":[1],"b":2}'),
            ("INFO", "[frontend:c] info"),
            ("INFO", "[frontend:layout-wrapper] Hello"),
            ("INFO", "[frontend] upper case is info"),
            ("ERROR", r'[frontend:c] first\nsecond\r\nthird context="two\nlines"'),
            ("INFO", "[frontend:c] array form context=5"),
        ])

    def test_refusals(self):
        s = self.session()
        cmd = "record_frontend_diagnostic"
        struct = "struct FrontendDiagnosticPayload"
        out = s.run([
            call(1, cmd, {"payload": {"category": "c", "message": "  \n "}}),
            call(2, cmd, {}),
            call(3, cmd, {"payload": None}),
            call(4, cmd, {"payload": "text"}),
            call(5, cmd, {"payload": {"category": "c"}}),
            call(6, cmd, {"payload": {"message": "m"}}),
            call(7, cmd, {"payload": {"category": 1, "message": "m"}}),
            call(8, cmd, {"payload": {"category": "c", "message": "m", "level": None, "context": None, "x": 1}}),
            call(9, cmd, {"payload": {"category": "c", "message": "m", "level": 3}}),
            call(10, cmd, {"payload": ["c", None, "m"]}),
            call(11, cmd, {"payload": ["c", None, "m", None, 1]}),
            call(12, cmd, {"Payload": {"category": "c", "message": "m"}}),
        ])
        got = answers(out)
        self.assertEqual(got[1]["error"], "The diagnostic message cannot be empty.")
        self.assertEqual(got[2]["error"], self.invalid("payload", cmd, "missing required key payload"))
        self.assertEqual(got[3]["error"], self.invalid("payload", cmd, f"invalid type: null, expected {struct}"))
        self.assertEqual(got[4]["error"],
                         self.invalid("payload", cmd, f'invalid type: string "text", expected {struct}'))
        self.assertEqual(got[5]["error"], self.invalid("payload", cmd, "missing field `message`"))
        self.assertEqual(got[6]["error"], self.invalid("payload", cmd, "missing field `category`"))
        self.assertEqual(got[7]["error"],
                         self.invalid("payload", cmd, "invalid type: integer `1`, expected a string"))
        self.assertEqual(got[8], {"id": 8, "ok": None})
        self.assertEqual(got[9]["error"],
                         self.invalid("payload", cmd, "invalid type: integer `3`, expected a string"))
        self.assertEqual(got[10]["error"],
                         self.invalid("payload", cmd, f"invalid length 3, expected {struct} with 4 elements"))
        self.assertEqual(got[11]["error"],
                         self.invalid("payload", cmd, "invalid length 5, expected fewer elements in array"))
        self.assertEqual(got[12]["error"], self.invalid("payload", cmd, "missing required key payload"))
        self.assertEqual(self.frontend_lines(s), [("INFO", "[frontend:c] m")])

    def test_runtime_diagnostics(self):
        s = self.session()
        out = s.run([call(1, "get_desktop_runtime_diagnostics"),
                     call(2, "get_desktop_runtime_diagnostics", {"payload": 1})])
        got = answers(out)
        expected = {"debug": DEBUG_BUILD, "platform": "linux", "appDataDir": s.data_dir, "appLogDir": s.log_dir}
        self.assertEqual(got[1]["ok"], expected)
        self.assertEqual(list(got[1]["ok"].keys()), ["debug", "platform", "appDataDir", "appLogDir"])
        self.assertEqual(got[2]["ok"], expected)
        self.assertTrue(os.path.isdir(s.data_dir) and os.path.isdir(s.log_dir))


class OpenAppTest(HarnessTest):
    """Real launches through the installed desktop entries of a private XDG data home."""

    def setUp(self):
        self.s = self.session()
        self.markers = os.path.join(self.s.root, "markers")
        os.makedirs(self.markers)
        apps = os.path.join(self.s.data_home, "applications")
        os.makedirs(apps)
        # `touch` is the installed program each entry launches; the marker shows it ran.
        with open(os.path.join(apps, "org.marvento.Probe.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Marvento Probe\n"
                    f"Exec=touch {self.markers}/by-entry\n")
        self.program = os.path.join(self.s.root, "probe-program")
        with open(self.program, "w") as f:
            f.write(f"#!/bin/sh\necho noise\nexec touch {self.markers}/by-path\n")
        os.chmod(self.program, stat.S_IRWXU)

    def wait_for(self, name):
        path = os.path.join(self.markers, name)
        deadline = time.time() + ceiling(10)
        while time.time() < deadline:
            if os.path.exists(path):
                os.remove(path)
                return True
            time.sleep(0.02)
        return False

    def test_each_kind_of_target(self):
        cmd = "open_macos_app"
        cases = [
            ("org.marvento.Probe", "by-entry"),          # desktop entry id as the identifier
            ("org.marvento.Probe.desktop", "by-entry"),  # the same, spelt as the file is named
            ("Marvento Probe", "by-entry"),              # the entry's name
            ("  marvento probe ", "by-entry"),           # names match without regard to case
            (self.program, "by-path"),                   # a program by its path
        ]
        for target, marker in cases:
            with self.subTest(target=target):
                out = self.s.run([call(1, cmd, {"target": target})])
                self.assertEqual(out, [{"id": 1, "ok": f"Opened {target.strip()}."}])  # nothing else on stdout
                self.assertTrue(self.wait_for(marker), target)

    @unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xmessage"), "needs a display and xmessage")
    def test_real_program_with_a_window(self):
        # An X program launched by its desktop entry's name; it is found by its unique
        # resource name, then ended so that nothing outlives the test.
        tag = f"marvento-probe-{os.getpid()}"
        with open(os.path.join(self.s.data_home, "applications", "org.marvento.Message.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Marvento Message\n"
                    f"Exec=xmessage -name {tag} -timeout 20 probe\n")
        out = self.s.run([call(1, "open_macos_app", {"target": "Marvento Message"})])
        self.assertEqual(out, [{"id": 1, "ok": "Opened Marvento Message."}])
        pids = []
        deadline = time.time() + ceiling(10)
        while not pids and time.time() < deadline:
            pids = [pid for pid in os.listdir("/proc") if pid.isdigit() and tag in self.cmdline(pid)]
            time.sleep(0.05)
        for pid in pids:
            os.kill(int(pid), signal.SIGTERM)
        self.assertTrue(pids, "xmessage did not start")

    @staticmethod
    def cmdline(pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            return ""

    def test_failures_and_arguments(self):
        cmd = "open_macos_app"
        missing = os.path.join(self.s.root, "nothing-here")
        out = self.s.run([
            call(1, cmd, {"target": "NoSuchMarventoApp"}),
            call(2, cmd, {"target": "org.marvento.Missing"}),
            call(3, cmd, {"target": missing}),
            call(4, cmd, {"target": "Missing.app"}),
            call(5, cmd, {"target": " \t"}),
            call(6, cmd, {}),
            call(7, cmd, {"target": None}),
            call(8, cmd, {"target": 1.5}),
            call(9, cmd, {"target": False}),
        ])
        got = answers(out)
        # a name is tried as a name, then as an identifier: the last attempt's error stands
        self.assertEqual(got[1]["error"], "Unable to find an application with the identifier NoSuchMarventoApp.")
        self.assertEqual(got[2]["error"], "Unable to find an application named org.marvento.Missing.")
        self.assertEqual(got[3]["error"], f"The file {missing} does not exist.")
        self.assertEqual(got[4]["error"], "Unable to find an application named Missing.app.")
        self.assertEqual(got[5]["error"], "Please enter an app name, a .app path, or a bundle identifier.")
        self.assertEqual(got[6]["error"], self.invalid("target", cmd, "missing required key target"))
        self.assertEqual(got[7]["error"], self.invalid("target", cmd, "invalid type: null, expected a string"))
        self.assertEqual(got[8]["error"],
                         self.invalid("target", cmd, "invalid type: floating point `1.5`, expected a string"))
        self.assertEqual(got[9]["error"],
                         self.invalid("target", cmd, "invalid type: boolean `false`, expected a string"))


class StartUpTest(HarnessTest):
    ACCOUNT = {
        "id": "zhihu-1", "userId": "u1", "platform": "Zhihu", "platformKey": "zhihu", "displayName": "作者",
        "avatarUrl": None, "accountId": "x", "status": "connected", "statusMessage": "已连接",
        "loginUrl": "https://zhuanlan.zhihu.com/write", "cookieSnapshot": "z_c0=kept", "cookieNames": ["z_c0"],
        "nativeCookies": [], "profileDir": "/profiles/zhihu-1", "detectionMode": "watchdog", "lastCheckedAt": None,
        "lastLoginAt": None, "createdAt": 1700000000, "updatedAt": 1700000000,
    }

    def files(self, root):
        """Every path below `root` with its bytes (None for a directory) and its time of change."""
        found = {}
        for parent, dirs, names in os.walk(root):
            for name in dirs + names:
                path = os.path.join(parent, name)
                info = os.lstat(path)
                body = None
                if stat.S_ISREG(info.st_mode):
                    with open(path, "rb") as f:
                        body = f.read()
                found[os.path.relpath(path, root)] = (body, info.st_mtime_ns)
        return found

    def test_a_second_run_on_one_data_directory_loads_and_writes_nothing_and_names_the_first(self):
        first = self.session()
        first.write_store("accounts.json", [self.ACCOUNT])
        running = LiveHarness(first)
        self.addCleanup(running.close)
        self.assertEqual(len(running.call("list_sync_logs", url=MAIN_URL)["ok"]), 0)
        # What a later start would clear away stays while the first runs.
        stray = os.path.join(first.data_dir, ".accounts.json.tmp-Ab12Cd")
        with open(stray, "w") as f:
            f.write("[]")
        before = (self.files(first.data_dir), self.files(first.log_dir))

        second = subprocess.run([HARNESS], input="", capture_output=True, text=True, env=first.env,
                                cwd=first.work_dir, timeout=ceiling(120))
        self.assertNotEqual(second.returncode, 0)
        fatal = json.loads(second.stdout.splitlines()[0])["fatal"]
        self.assertEqual(fatal, f"Marvento is already running with the data directory {first.data_dir} "
                                f"(process {running.proc.pid}). A second start on the same data directory loads "
                                "and writes nothing: switch to the running program's window, or close it and "
                                "start again.")
        self.assertEqual((self.files(first.data_dir), self.files(first.log_dir)), before)

        # The first goes on, and a run on another data directory starts beside it.
        self.assertEqual(running.call("set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL)["ok"], None)
        self.assertEqual([a["id"] for a in running.call("list_connected_accounts", url=MAIN_URL)["ok"]], ["zhihu-1"])
        other = self.session()
        got = answers(other.run([call(1, "list_sync_logs", url=MAIN_URL)]))
        self.assertEqual(got[1]["ok"], [])
        self.assertEqual(running.close(), 0)

    def test_the_first_run_keeps_its_data_directory_whatever_becomes_of_the_lock_file(self):
        def delete(lock):
            os.remove(lock)

        def replace_with_a_copy(lock):
            # A backup's copy, taken while another program ran.
            with open(lock + ".restored", "w") as f:
                f.write("1\n")
            os.replace(lock + ".restored", lock)

        for change in (delete, replace_with_a_copy):
            with self.subTest(change.__name__):
                first = self.session()
                first.write_store("accounts.json", [self.ACCOUNT, {**self.ACCOUNT, "id": "zhihu-2"}])
                running = LiveHarness(first)
                self.addCleanup(running.close)
                self.assertEqual(running.call("set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL)["ok"], None)
                change(os.path.join(first.data_dir, "marvento.lock"))
                before = self.files(first.data_dir)

                second = subprocess.run([HARNESS], input=json.dumps(call(1, "list_sync_logs", url=MAIN_URL)) + "\n",
                                        capture_output=True, text=True, env=first.env, cwd=first.work_dir,
                                        timeout=ceiling(120))
                self.assertNotEqual(second.returncode, 0, second.stdout)
                fatal = json.loads(second.stdout.splitlines()[0])["fatal"]
                self.assertTrue(fatal.startswith(f"Marvento is already running with the data directory {first.data_dir} "
                                                 f"(process {running.proc.pid})."), fatal)
                self.assertEqual(self.files(first.data_dir), before)

                # The first program's removal is the last word on its store.
                removed = running.call("remove_connected_account", {"accountId": "zhihu-2"}, url=MAIN_URL)
                self.assertNotIn("error", removed)
                self.assertEqual(running.close(), 0)
                with open(os.path.join(first.data_dir, "accounts.json")) as f:
                    self.assertEqual([a["id"] for a in json.load(f)], ["zhihu-1"])

    def test_files_that_interrupted_writes_left_are_removed_before_the_stores_are_read(self):
        s = self.session()
        s.write_store("accounts.json", [self.ACCOUNT])
        debug = os.path.join(s.data_dir, "zhihu", "debug")
        os.makedirs(debug)
        outside = os.path.join(s.root, "outside.json")
        with open(outside, "w") as f:
            f.write("[]")
        left = [".accounts.json.tmp-Ab12Cd", ".sync-logs.json.tmp-000000", "zhihu/debug/.sync-17-3.jsonl.tmp-Qw12Er"]
        kept = [
            ".accounts.json.tmp-Ab12C", ".accounts.json.tmp-Ab12Cd7", "accounts.json.tmp-Ab12Cd",
            ".accounts.json.tmp-Ab_2Cd", ".accounts.json.tmp-Ab12Cd.bak", ".desktop.json.tmp-Ab12Cd",
            ".accounts.json.unreadable-1700000000", "zhihu/debug/sync-17-3.jsonl",
            "zhihu/debug/.accounts.json.tmp-Ab12Cd", "zhihu/debug/.notes.txt.tmp-Qw12Er",
        ]
        for name in left + kept:
            with open(os.path.join(s.data_dir, name), "w") as f:
                f.write('[{"id":"zhihu-0","cookieSnapshot":"z_c0=removed-long-ago"}]')
        os.mkdir(os.path.join(s.data_dir, ".sync-logs.json.tmp-dir123"))
        os.symlink(outside, os.path.join(s.data_dir, ".accounts.json.tmp-link01"))
        kept += [".sync-logs.json.tmp-dir123", ".accounts.json.tmp-link01"]

        got = answers(s.run([call(1, "set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL),
                             call(2, "list_connected_accounts", url=MAIN_URL)]))
        self.assertEqual([a["id"] for a in got[2]["ok"]], ["zhihu-1"])
        for name in left:
            self.assertFalse(os.path.lexists(os.path.join(s.data_dir, name)), name)
        for name in kept + ["accounts.json"]:
            self.assertTrue(os.path.lexists(os.path.join(s.data_dir, name)), name)
        with open(outside) as f:
            self.assertEqual(f.read(), "[]")
        self.assertTrue(any("Removed 3 temporary file(s)" in line for line in s.log_lines()), s.log_lines())


class ServeTest(HarnessTest):
    def test_serves_from_the_embedded_table(self):
        s = self.session()
        out = s.run([{"id": 1, "serve": "/web"}, {"id": 2, "serve": "/"}, {"id": 3, "serve": "/web/"}])
        got = answers(out)
        self.assertEqual(got[1]["status"], 200)
        self.assertEqual(got[1]["type"], "text/html")
        self.assertRegex(got[1]["sha256"], r"^[0-9a-f]{64}$")
        self.assertEqual(got[3]["sha256"], got[1]["sha256"])
        self.assertEqual(got[2]["type"], "text/html")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True)
    parser.add_argument("--debug-build", default="0")
    args, rest = parser.parse_known_args()
    HARNESS = os.path.abspath(args.harness)
    DEBUG_BUILD = args.debug_build in ("1", "true", "ON")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
