"""Connecting accounts through marvento-harness with the manual clock: the sign-in windows of the
three platforms, every way a sign-in is confirmed or refused, the watchdogs and page-load
finalizers, a user closing the window early, and the race of the triggers. The platforms are
loopback HTTPS stand-ins on their real host names inside private namespaces."""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

from harness_client import HarnessSession, LiveHarness, ceiling
from standins import namespaced_harness, namespaces_available, recorded_requests, without_proxies, write_routes

HARNESS = None
MAIN_URL = "app://localhost/web"
WRITER = "https://zhuanlan.zhihu.com/write"
TOUTIAO_HOME = "https://mp.toutiao.com/profile_v4/index"
BJH_HOME = "https://baijiahao.baidu.com/builder/rc/home"
EXPIRED = "The login session has expired, please reopen it."
VERIFICATION = ("百家号账号当前需要人工验证后才可发文。请先登录该账号，在百家号后台按页面提示完成账号验证，"
                "再回到 Marvento 重新发布。")

ROUTES = {
    "www.zhihu.com /api/v4/me": {
        "type": "application/json",
        "body": json.dumps({"name": "知乎作者", "avatar_url": "https://pic1.zhimg.com/zh.jpg"}),
        "byCookie": {"z_c0=refused": {"status": 401, "body": "{}"}}},
    "zhuanlan.zhihu.com /write": {"status": 401, "body": "signin"},
    "mp.toutiao.com /profile_v4/index": {
        "type": "text/html; charset=utf-8",
        "body": '<script>window._SSR = {"media":{"name":"头条作者","avatar_url":"https://p3.toutiao.com/tt.png"}}</script>'},
    "mbd.baidu.com /webpage": {
        "type": "application/json",
        "body": json.dumps({"errno": 0, "data": {"user": {"displayname": "百家作者",
                                                          "avatar": "https://himg.bdimg.com/bjh.jpg"}}}),
        "byCookie": {"noprofile": {"type": "application/json", "body": json.dumps({"errno": 1, "errmsg": "未登录"})},
                     "noavatar": {"type": "application/json",
                                  "body": json.dumps({"errno": 0, "data": {"user": {"displayname": "无图作者"}}})}}},
    "baijiahao.baidu.com /builder/rc/edit": {
        "type": "text/html; charset=utf-8", "body": "<div id='mp-container-edit-news'>发布内容</div>",
        "byCookie": {"BDUSS=verify": {"type": "text/html; charset=utf-8", "body": "<p>需要验证通过才可发文</p>"}}},
}

ZHIHU_COOKIE = {"name": "z_c0", "value": "zh-secret-value", "domain": ".zhihu.com", "path": "/", "secure": True,
                "httpOnly": True}
TOUTIAO_COOKIE = {"name": "sessionid", "value": "tt-secret-value", "domain": ".toutiao.com", "path": "/",
                  "secure": True, "httpOnly": True}


def bdus(value):
    return {"name": "BDUSS", "value": value, "domain": ".baidu.com", "path": "/", "secure": True, "httpOnly": True}


def snapshot(url, reason="manual", cookies="", title="", body=""):
    return {"payload": {"url": url, "title": title, "cookies": cookies, "bodyText": body, "accountName": "",
                        "avatarUrl": "", "reason": reason}}


@unittest.skipUnless(namespaces_available(), "needs root and mount and network namespaces")
class SignInTest(unittest.TestCase):
    def setUp(self):
        self.session = HarnessSession(None)
        self.addCleanup(self.session.close)
        without_proxies(self.session.env)
        self.server_root = tempfile.mkdtemp(prefix="marvento-platforms-")
        self.addCleanup(shutil.rmtree, self.server_root, True)
        write_routes(self.server_root, ROUTES)
        self.session.harness = namespaced_harness(self.server_root, HARNESS, ["--manual-clock"])
        self.h = LiveHarness(self.session)
        self.addCleanup(self.h.close)
        self.assertEqual(self.h.call("set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL)["ok"], None)

    # --- helpers ------------------------------------------------------------------------------

    def windows(self):
        return {w["label"]: w for w in self.h.ask({"windows": True})["windows"]}

    def open_sign_in(self, key, command="start_platform_login"):
        before = set(self.windows())
        args = {"platformKey": key} if command == "start_platform_login" else {}
        answer = self.h.call(command, args)
        self.assertIn("ok", answer, answer)
        opened = [w for label, w in self.windows().items() if label not in before]
        self.assertEqual(len(opened), 1)
        return opened[0]

    def accounts(self):
        return self.h.call("list_connected_accounts")["ok"]

    def advance(self, ms):
        self.assertEqual(self.h.ask({"clock": {"advanceMs": ms}}), {"id": self.h.next_id - 1, "ok": None})

    def updates(self, answer_id):
        return [e for e in self.h.events_of[answer_id] if e["event"] == "accounts-updated"]

    def assert_connected(self, window, key, mode, cookie_names):
        """One account from this window, owned by u1, bound to its session directory."""
        accounts = [a for a in self.accounts() if a["profileDir"] == window["dataDir"]]
        self.assertEqual(len(accounts), 1, self.accounts())
        account = accounts[0]
        session_name = os.path.basename(window["dataDir"])
        self.assertEqual(account["id"], session_name)
        self.assertTrue(session_name.startswith(key + "-"))
        self.assertEqual(window["label"], f"{key}-login-{key}{session_name.split('-')[1]}")
        self.assertEqual((account["userId"], account["platformKey"], account["status"], account["detectionMode"]),
                         ("u1", key, "connected", mode))
        self.assertEqual(account["cookieNames"], cookie_names)
        self.assertTrue(os.path.isdir(window["dataDir"]))
        self.assertEqual(os.stat(window["dataDir"]).st_mode & 0o777, 0o700)
        return account

    def log(self):
        """The log records so far, as the harness wrote them to standard error."""
        return [l for l in self.h.stderr_lines if "[marvento_lib]" in l]

    def logged(self, text, count=1):
        """The log records holding `text`, once `count` of them arrived (standard error is read
        apart from the answers, so a record may trail the answer of the request that wrote it)."""
        deadline = time.monotonic() + ceiling(10)
        while True:
            found = [l for l in self.log() if text in l]
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.02)

    def assert_secrets_kept(self):
        self.h.close()
        text = self.session.stderr + "\n".join(self.session.log_lines())
        for secret in ("zh-secret-value", "tt-secret-value", "bd-secret-value"):
            self.assertNotIn(secret, text)

    # --- the three platforms --------------------------------------------------------------------

    def test_zhihu_confirmed_by_its_script(self):
        window = self.open_sign_in(" zhihu\n")
        self.assertEqual((window["title"], window["width"], window["height"], window["visible"], window["focused"]),
                         ("知乎注册 / 登录", 1180, 860, True, True))
        self.assertEqual(window["url"], "https://www.zhihu.com/signin")
        self.assertRegex(window["store"], "^[0-9a-f]{32}$")
        self.assertEqual(len(window["initScripts"]), 1)
        script = self.h.ask({"initScripts": window["label"]})["initScripts"][0]
        self.assertTrue(script.strip())
        label = window["label"]

        # Not signed in yet: no cookie, then a cookie without the sign-in on another page.
        early = self.h.call("validate_zhihu_login_status", snapshot(WRITER), window=label, url=WRITER)
        self.assertEqual(early, {"id": early["id"], "error": "已打开知乎页面，但还没有读取到可用 Cookie，请稍后再试。"})
        self.h.ask({"setCookies": {"window": label, "cookies": [
            {"name": "_xsrf", "value": "x", "domain": ".zhihu.com", "path": "/"}]}})
        half = self.h.call("validate_zhihu_login_status", snapshot("https://www.zhihu.com/", body="登录知乎"),
                           window=label, url="https://www.zhihu.com/")
        self.assertEqual(half["error"], "还没有检测到知乎登录成功，请先完成登录。")
        self.assertEqual(self.accounts(), [])

        self.h.ask({"setCookies": {"window": label, "cookies": [ZHIHU_COOKIE]}})
        done = self.h.call("validate_zhihu_login_status", snapshot(WRITER, reason="load"), window=label, url=WRITER)
        self.assertEqual(done["ok"], "知乎账号 知乎作者 已连接，并绑定到独立会话目录。")
        self.assertEqual(len(self.updates(done["id"])), 1)
        account = self.assert_connected(window, "zhihu", "load", ["_xsrf", "z_c0"])
        self.assertEqual((account["displayName"], account["avatarUrl"], account["loginUrl"]),
                         ("知乎作者", "https://pic1.zhimg.com/zh.jpg", WRITER))
        self.assertEqual(account["cookieSnapshot"], "_xsrf=x; z_c0=zh-secret-value")
        self.assertRegex(account["accountId"], r"^zh-\d{8}$")

        # The main window comes forward at once; the sign-in window closes 120 ms later.
        windows = self.windows()
        self.assertTrue(windows["main"]["focused"])
        self.assertIn(label, windows)
        self.advance(119)
        self.assertIn(label, self.windows())
        self.advance(1)
        self.assertNotIn(label, self.windows())
        self.assertTrue(os.path.isdir(window["dataDir"]))

        again = self.h.call("validate_zhihu_login_status", snapshot(WRITER), window=label)
        self.assertIn("No window is labelled", again["error"])
        self.assertEqual(len(self.accounts()), 1)
        self.advance(900 * 2)  # the watchdog finds no session and ends quietly
        self.assert_secrets_kept()
        self.assertFalse([l for l in self.log() if "watchdog" in l])

    def test_toutiao_page_load_finalizer_after_a_refused_attempt(self):
        window = self.open_sign_in("toutiao")
        label = window["label"]
        self.assertEqual(window["url"],
                         "https://mp.toutiao.com/auth/page/login?redirect_url=JTJGcHJvZmlsZV92NCUyRmluZGV4")
        self.assertEqual(window["title"], "头条号注册 / 登录")

        # A finished load of the creator home without cookies: one warning, no account.
        self.h.ask({"load": {"window": label, "url": TOUTIAO_HOME, "state": "finished"}})
        self.advance(180 + 6 * 250)  # still reading cookies: 8 reads, 250 ms apart
        self.assertFalse([l for l in self.log() if "from page load" in l])
        self.advance(250)
        self.assertEqual(self.accounts(), [])
        warnings = self.logged("from page load")
        self.assertEqual(len(warnings), 1)
        self.assertIn("Failed to finalize the Toutiao login from page load: 已打开头条号创作首页", warnings[0])

        # A load that only starts, or of another page, starts nothing.
        self.h.ask({"setCookies": {"window": label, "cookies": [TOUTIAO_COOKIE]}})
        self.h.ask({"load": {"window": label, "url": TOUTIAO_HOME, "state": "started"}})
        self.h.ask({"load": {"window": label, "url": "https://mp.toutiao.com/profile_v4/graphic/publish",
                             "state": "finished"}})
        self.advance(180)
        self.assertEqual(self.accounts(), [])

        self.h.ask({"load": {"window": label, "url": TOUTIAO_HOME + "?from=login", "state": "finished"}})
        self.advance(179)
        self.assertEqual(self.accounts(), [])
        self.advance(1)
        account = self.assert_connected(window, "toutiao", "page-load", ["sessionid"])
        self.assertEqual((account["displayName"], account["loginUrl"], account["statusMessage"]),
                         ("头条作者", TOUTIAO_HOME + "?from=login", "头条号登录状态正常，已同步账号信息。"))
        self.advance(120)
        self.assertNotIn(label, self.windows())
        self.assertTrue(self.windows()["main"]["focused"])
        # The script's late call finds the window gone; the same call name answers alike.
        late = self.h.call("capture_toutiao_login", snapshot(TOUTIAO_HOME), window="toutiao-login", url=TOUTIAO_HOME)
        self.assertEqual(late["error"], "Unexpected Toutiao login callback window.")
        self.assertEqual(len(self.accounts()), 1)
        self.assert_secrets_kept()

    def test_baijiahao_watchdog_and_verification(self):
        window = self.open_sign_in("baijiahao", command="start_baijiahao_login")
        label = window["label"]
        self.assertEqual((window["url"], window["title"]), ("https://baijiahao.baidu.com/", "百家号注册 / 登录"))
        self.assertTrue(self.logged("Opened Baijiahao login window " + label + " for user u1."))

        # A page still on the sign-in: the monitor's report is refused before any request.
        before = len(recorded_requests(self.server_root))
        refused = self.h.call("capture_baijiahao_login", snapshot("https://passport.baidu.com/v2/?login",
                                                                  reason="auto", cookies="BAIDUID=1"),
                              window=label, url="https://passport.baidu.com/v2/?login")
        self.assertEqual(refused["error"], "还没有检测到百家号登录成功，请先完成注册或登录后再同步账号。")
        self.assertEqual(len(recorded_requests(self.server_root)), before)

        # An account held for manual verification is never stored.
        self.h.ask({"setCookies": {"window": label, "cookies": [bdus("verify")]}})
        monitor_report = snapshot(BJH_HOME, reason="manual")
        monitor_report["payload"]["accountId"] = None  # the monitor's extra member is ignored
        held = self.h.call("capture_baijiahao_login", monitor_report, window=label, url=BJH_HOME)
        self.assertEqual(held["error"], VERIFICATION)
        self.advance(900)  # the watchdog's lookups fail as well: no attempt, no log line
        self.assertEqual(self.accounts(), [])

        # Signed in properly: the watchdog's next poll confirms it.
        self.h.ask({"setCookies": {"window": label, "cookies": [bdus("bd-secret-value")]}})
        self.advance(899)
        self.assertEqual(self.accounts(), [])
        self.advance(1)
        account = self.assert_connected(window, "baijiahao", "watchdog", ["BDUSS"])
        self.assertEqual((account["displayName"], account["avatarUrl"], account["statusMessage"]),
                         ("百家作者", "https://himg.bdimg.com/bjh.jpg", "百家号资料接口和发文页校验通过，已同步账号信息。"))
        self.assertEqual(account["loginUrl"], "https://baijiahao.baidu.com/builder/rc/edit?type=news")
        self.assertTrue(self.logged(f"Finalized Baijiahao login for window {label} via watchdog. "
                                    f"account_id={account['id']} display_name=百家作者"))
        self.advance(120)
        self.assertNotIn(label, self.windows())
        self.assert_secrets_kept()

    def test_baijiahao_refusals_and_confirmations_by_its_script(self):
        window = self.open_sign_in("baijiahao")
        label = window["label"]
        half = ("已进入百家号创作域，并读取到登录 Cookie，但资料接口或发文页还没有确认登录成功，"
                "请继续完成登录后再试。")

        # A back-office page loads before any cookie: that "not yet" stays out of the log.
        self.h.ask({"load": {"window": label, "url": BJH_HOME, "state": "finished"}})
        self.advance(180 + 7 * 250)
        self.assertEqual(self.accounts(), [])

        # A Baidu cookie but not the sign-in one: the platform answers, yet nothing is confirmed,
        # and the page-load finalizer says so.
        self.h.ask({"setCookies": {"window": label, "cookies": [
            {"name": "BAIDUID", "value": "1", "domain": ".baidu.com", "path": "/"}]}})
        refused = self.h.call("capture_baijiahao_login", snapshot(BJH_HOME), window=label, url=BJH_HOME)
        self.assertEqual(refused["error"], half)
        self.h.ask({"load": {"window": label, "url": BJH_HOME, "state": "finished"}})
        self.advance(180)
        warnings = self.logged("from page load")
        self.assertEqual(len(warnings), 1)
        self.assertIn("Failed to finalize the Baijiahao login from page load: " + half, warnings[0])

        # The profile lookup refused: its words. Both refused: the editor's come first.
        for value, error in (("noprofile", "百家号资料接口返回异常：未登录。"), ("verify-noprofile", VERIFICATION)):
            self.h.ask({"setCookies": {"window": label, "cookies": [bdus(value)]}})
            answer = self.h.call("capture_baijiahao_login", snapshot(BJH_HOME), window=label, url=BJH_HOME)
            self.assertEqual(answer["error"], error, value)
        self.assertEqual(self.accounts(), [])

        # Signed in: the script's report connects it, the profile's name and avatar over the page's.
        self.h.ask({"setCookies": {"window": label, "cookies": [bdus("bd-secret-value")]}})
        report = snapshot(BJH_HOME)
        report["payload"].update(accountName="页面作者", avatarUrl="https://himg.bdimg.com/page.jpg")
        done = self.h.call("capture_baijiahao_login", report, window=label, url=BJH_HOME)
        self.assertEqual(done["ok"], "百家号账号 百家作者 已连接，并绑定到独立会话目录。")
        self.assertEqual(len(self.updates(done["id"])), 1)
        account = self.assert_connected(window, "baijiahao", "manual", ["BAIDUID", "BDUSS"])
        self.assertEqual((account["displayName"], account["avatarUrl"], account["statusMessage"], account["loginUrl"]),
                         ("百家作者", "https://himg.bdimg.com/bjh.jpg", "百家号资料接口和发文页校验通过，已同步账号信息。",
                          "https://baijiahao.baidu.com/builder/rc/edit?type=news"))
        self.assertTrue(self.logged(f"Finalized Baijiahao login for window {label} via manual. "
                                    f"account_id={account['id']} display_name=百家作者"))
        self.assertTrue(self.windows()["main"]["focused"])
        self.advance(119)
        self.assertIn(label, self.windows())
        self.advance(1)
        self.assertNotIn(label, self.windows())

        # A profile without an avatar leaves the page's.
        self.advance(1)
        second = self.open_sign_in("baijiahao")
        self.h.ask({"setCookies": {"window": second["label"], "cookies": [bdus("noavatar")]}})
        done = self.h.call("capture_baijiahao_login", report, window=second["label"], url=BJH_HOME)
        self.assertEqual(done["ok"], "百家号账号 无图作者 已连接，并绑定到独立会话目录。")
        account = self.assert_connected(second, "baijiahao", "manual", ["BDUSS"])
        self.assertEqual((account["displayName"], account["avatarUrl"]), ("无图作者", "https://himg.bdimg.com/page.jpg"))
        self.assertEqual(len(self.accounts()), 2)
        self.assert_secrets_kept()

    # --- closing, time-outs and races -----------------------------------------------------------

    def test_closing_before_the_sign_in_discards_the_session(self):
        window = self.open_sign_in("zhihu")
        label = window["label"]
        self.assertTrue(os.path.isdir(window["dataDir"]))
        self.assertEqual(self.h.ask({"close": label})["ok"], None)
        self.assertFalse(os.path.exists(window["dataDir"]))
        self.assertNotIn(label, self.windows())
        self.advance(900 * 3)
        self.assertEqual(self.accounts(), [])
        self.h.close()
        self.assertFalse([l for l in self.log() if "WARN" in l])

    def test_watchdog_gives_up_after_its_last_poll(self):
        window = self.open_sign_in("zhihu")
        self.h.ask({"setCookies": {"window": window["label"], "cookies": [
            {"name": "_xsrf", "value": "x", "domain": ".zhihu.com", "path": "/"}]}})
        # Cookies, but neither the sign-in cookie nor the writer page: no attempt in any poll.
        self.advance(900 * 899)
        self.assertFalse([l for l in self.log() if "timed out" in l])
        self.advance(900)
        timeouts = self.logged("timed out")
        self.assertEqual(len(timeouts), 1)
        self.assertIn(f"The Zhihu login watchdog timed out before confirming the login for window {window['label']}.",
                      timeouts[0])
        self.assertIn(window["label"], self.windows())  # the window stays open
        self.assertEqual(self.accounts(), [])

    def test_finalizer_and_watchdog_racing_store_one_account(self):
        window = self.open_sign_in("zhihu")
        label = window["label"]
        self.h.ask({"setCookies": {"window": label, "cookies": [ZHIHU_COOKIE]}})
        self.advance(680)
        # Two finished loads whose finalizers wake in the same instant as the watchdog's poll.
        self.h.ask({"load": {"window": label, "url": WRITER, "state": "finished"}})
        self.h.ask({"load": {"window": label, "url": WRITER + "?draft=1", "state": "finished"}})
        self.advance(220)
        accounts = self.accounts()
        self.assertEqual(len(accounts), 1, accounts)
        self.assertIn(accounts[0]["detectionMode"], ("watchdog", "page-load"))
        self.assertTrue(os.path.isdir(window["dataDir"]))
        late = self.h.call("validate_zhihu_login_status", snapshot(WRITER), window=label, url=WRITER)
        self.assertEqual(late["error"], EXPIRED)
        self.advance(120)
        self.assertNotIn(label, self.windows())
        self.assertEqual(len(self.accounts()), 1)
        self.h.close()
        self.assertFalse([l for l in self.log() if "WARN" in l])

    def test_two_windows_of_one_platform_are_independent(self):
        first = self.open_sign_in("toutiao")
        self.advance(1)  # another microsecond, another session
        second = self.open_sign_in("toutiao")
        self.assertNotEqual(first["store"], second["store"])
        self.assertNotEqual(first["dataDir"], second["dataDir"])
        self.h.ask({"setCookies": {"window": second["label"], "cookies": [TOUTIAO_COOKIE]}})
        self.assertEqual(self.h.ask({"cookies": first["label"]})["cookies"], [])
        done = self.h.call("validate_toutiao_login_status", snapshot(TOUTIAO_HOME), window=second["label"],
                           url=TOUTIAO_HOME)
        self.assertIn("ok", done)
        self.assert_connected(second, "toutiao", "manual", ["sessionid"])
        self.assertIn(first["label"], self.windows())

    # --- bad input ------------------------------------------------------------------------------

    def test_bad_input_changes_nothing(self):
        h = self.h
        for key in ("Zhihu", "", "weibo", "zhihu-login"):
            self.assertEqual(h.call("start_platform_login", {"platformKey": key})["error"], "当前平台暂不支持登录。")
        self.assertIn("invalid args `platformKey`", h.call("start_platform_login", {})["error"])
        self.assertIn("invalid args `platformKey`", h.call("start_platform_login", {"platformKey": 5})["error"])

        # Sign-in callbacks only from sign-in windows on the platform's own pages.
        self.assertIn("not allowed by ACL", h.call("capture_baijiahao_login", snapshot(BJH_HOME))["error"])
        self.assertIn("not allowed by ACL", h.call("capture_baijiahao_login", snapshot(BJH_HOME),
                                                   window="baijiahao-login-baijiahao1",
                                                   url="https://baijiahao.baidu.com.evil.example/")["error"])
        self.assertEqual(h.call("validate_zhihu_login_status", snapshot(TOUTIAO_HOME), window="toutiao-login-toutiao1",
                                url=TOUTIAO_HOME)["error"], "Unexpected Zhihu login callback window.")
        self.assertEqual(h.call("capture_baijiahao_login", snapshot(BJH_HOME), window="baijiahao-login",
                                url=BJH_HOME)["error"], "Unexpected Baijiahao login callback window.")
        self.assertIn("invalid args `payload`", h.call("validate_toutiao_login_status", {"payload": {"url": 1}},
                                                       window="toutiao-login-toutiao1", url=TOUTIAO_HOME)["error"])
        self.assertEqual(h.call("report_baijiahao_account_status", {"payload": {
            "accountId": "x", "url": BJH_HOME, "title": "", "cookies": "", "bodyText": ""}},
            window="baijiahao-login-baijiahao1", url=BJH_HOME)["error"], "Unexpected Baijiahao status callback window.")
        self.assertEqual(h.call("report_baijiahao_account_status", {"payload": {
            "accountId": "x", "url": BJH_HOME, "title": "", "cookies": "", "bodyText": ""}},
            window="baijiahao-status-check", url=BJH_HOME)["error"], "No active status check session was found.")

        # Without an active desktop user nothing is opened.
        h.call("set_active_desktop_user", {"userId": "  "})
        for command, args in (("start_platform_login", {"platformKey": "zhihu"}), ("start_baijiahao_login", {})):
            self.assertEqual(h.call(command, args)["error"], "请先登录 Marvento 账号，再管理媒体账号。")
        self.assertFalse(any(w["dataDir"] for w in self.windows().values()))
        self.assertFalse(os.path.exists(os.path.join(self.session.data_dir, "sessions", "zhihu")) and
                         os.listdir(os.path.join(self.session.data_dir, "sessions", "zhihu")))
        self.assertFalse(os.path.exists(os.path.join(self.session.data_dir, "accounts.json")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True)
    args, rest = parser.parse_known_args()
    HARNESS = os.path.abspath(args.harness)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
