"""Publishing through marvento-harness with the manual clock: the publish command opens one
publish window per account on that account's own web data store, with its cookies and its
platform's automation; the scripts' result reports settle the jobs from their own windows only;
the timeout settles the rest; the Baijiahao smoke test prints its outcome. The platforms are
loopback HTTPS stand-ins on their real host names inside private namespaces."""

import argparse
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness_client import HarnessSession, LiveHarness, ceiling
from standins import namespaced_harness, namespaces_available, recorded_requests, without_proxies, write_routes

HARNESS = None
MAIN_URL = "app://localhost/web"

ROUTES = {
    "www.zhihu.com /api/v4/me": {
        "type": "application/json", "body": json.dumps({"name": "知乎作者"}),
        "byCookie": {"z_c0=refused": {"status": 401, "body": "{}"}}},
    "zhuanlan.zhihu.com /write": {"status": 401, "body": "signin"},
    "mp.toutiao.com /profile_v4/index": {
        "type": "text/html; charset=utf-8",
        "body": '<script>window._SSR = {"media":{"name":"头条作者"}}</script>'},
    "mbd.baidu.com /webpage": {
        "type": "application/json",
        "body": json.dumps({"errno": 0, "data": {"user": {"displayname": "百家作者"}}})},
    "baijiahao.baidu.com /builder/rc/edit": {
        "type": "text/html; charset=utf-8", "body": "<div id='mp-container-edit-news'>发布内容</div>"},
}

COOKIES = {"zhihu": ("z_c0", "zh-secret-value", "zhihu.com"), "toutiao": ("sessionid", "tt-secret-value", "toutiao.com"),
           "baijiahao": ("BDUSS", "bd-secret-value", "baidu.com")}
PREFIX = {"zhihu": "zhihu-publish-", "toutiao": "toutiao-publish-", "baijiahao": "baijiahao-publish-"}
COVER = {"name": "c.png", "mimeType": "image/png", "bytesBase64": "aGVsbG8="}


def account(id, key, profile_dir, user_id="u1"):
    name, value, domain = COOKIES[key]
    return {
        "id": id, "userId": user_id, "platform": key.capitalize(), "platformKey": key,
        "displayName": "作者 " + id, "avatarUrl": None, "accountId": "x-1", "status": "connected",
        "statusMessage": "已连接", "loginUrl": "https://old.example/", "cookieSnapshot": f"{name}={value}",
        "cookieNames": [name],
        "nativeCookies": [{"name": name, "value": value, "domain": domain, "path": "/", "secure": True,
                           "http_only": True}],
        "profileDir": profile_dir, "detectionMode": "watchdog", "lastCheckedAt": None, "lastLoginAt": None,
        "createdAt": 1650000000, "updatedAt": 1650000000,
    }


def request(ids, **changes):
    payload = {"accountIds": ids, "title": "标题", "htmlContent": "<p>正文</p>", "mode": "publish",
               "category": "科技", "tags": ["a"], "coverLayout": "single", "coverImages": [COVER]}
    payload.update(changes)
    return {"payload": payload}


def result(entry, status="success", url="https://example.org/", **changes):
    payload = {"accountId": entry["accountId"], "logId": entry["id"], "url": url, "title": "", "bodyText": "",
               "status": status, "statusMessage": "脚本的消息", "resultType": "publish", "publishedUrl": None}
    payload.update(changes)
    return {"payload": payload}


@unittest.skipUnless(namespaces_available(), "needs root and mount and network namespaces")
class PublishTest(unittest.TestCase):
    def start(self, env=None, accounts=None, prepare=None, prelude=None):
        self.session = HarnessSession(None, env)
        self.addCleanup(self.session.close)
        without_proxies(self.session.env)
        self.server_root = tempfile.mkdtemp(prefix="marvento-platforms-")
        self.addCleanup(shutil.rmtree, self.server_root, True)
        write_routes(self.server_root, ROUTES)
        profiles = os.path.join(self.session.root, "profiles")
        if accounts is None:
            accounts = [account(f"{key}-1700000000000001", key, os.path.join(profiles, key))
                        for key in ("zhihu", "toutiao", "baijiahao")]
        self.session.write_store("accounts.json", accounts)
        if prepare:
            prepare(self.session)
        self.session.harness = namespaced_harness(self.server_root, HARNESS, ["--manual-clock"],
                                                  prelude(self.session) if prelude else "")
        self.h = LiveHarness(self.session)
        self.addCleanup(self.h.close)

    def sign_in(self):
        self.assertEqual(self.h.call("set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL)["ok"], None)

    def windows(self, prefix=""):
        return {w["label"]: w for w in self.h.ask({"windows": True})["windows"] if w["label"].startswith(prefix)}

    def entries(self):
        return self.h.call("list_sync_logs", url=MAIN_URL)["ok"]

    def advance(self, ms):
        answer = self.h.ask({"clock": {"advanceMs": ms}})
        self.assertIn("ok", answer, answer)

    def report(self, window, command, args):
        return self.h.ask({"window": window["label"], "url": window["url"], "command": command, "args": args})

    def assert_secrets_kept(self):
        self.h.close()
        text = self.session.stderr + "\n".join(self.session.log_lines())
        for secret in ("zh-secret-value", "tt-secret-value", "bd-secret-value", "aGVsbG8=", "<p>正文</p>"):
            self.assertNotIn(secret, text)

    def test_publish_windows_results_and_timeout(self):
        self.start({"MARVENTO_SHOW_PUBLISH_WINDOW": "0"})
        self.sign_in()
        ids = [f"{key}-1700000000000001" for key in ("zhihu", "toutiao", "baijiahao")]
        answer = self.h.call("publish_content_to_connected_accounts", request(ids), url=MAIN_URL)
        self.assertEqual(answer.get("ok"), "已启动 1 个百家号正式发布任务。 已启动 1 个头条号正式发布任务。 已启动 1 个知乎正式发布任务。",
                         answer)
        # One write for each platform's batch, each announced with the batch at the head.
        logs = [e for e in self.h.events_of[answer["id"]] if e["event"] == "sync-logs-updated"]
        self.assertEqual([len(e["payload"]) for e in logs], [1, 2, 3])
        entries = {e["platformKey"]: e for e in self.entries()}
        self.assertEqual({e["status"] for e in entries.values()}, {"processing"})

        stores = set()
        for key, prefix in PREFIX.items():
            found = self.windows(prefix)
            self.assertEqual(len(found), 1, found)
            window = next(iter(found.values()))
            self.assertTrue(window["label"].endswith(f"-{key}1700000000000001-0"), window["label"])
            self.assertEqual((window["width"], window["height"], window["visible"]), (1280, 900, False))
            stores.add(window["store"])
            name, value, _ = COOKIES[key]
            cookies = self.h.ask({"cookies": window["label"]})["cookies"]
            self.assertIn((name, value), [(c["name"], c["value"]) for c in cookies])
            scripts = self.h.ask({"initScripts": window["label"]})["initScripts"]
            self.assertEqual(len(scripts), 1)
            self.assertIn(json.dumps(entries[key]["id"]), scripts[0])
            self.assertIn('"accountId":' + json.dumps(ids[list(PREFIX).index(key)]), scripts[0])
        self.assertEqual(len(stores), 3)

        zhihu = next(iter(self.windows("zhihu-publish-").values()))
        toutiao = next(iter(self.windows("toutiao-publish-").values()))
        baijiahao = next(iter(self.windows("baijiahao-publish-").values()))
        self.assertEqual(self.h.call("clear_sync_logs", url=MAIN_URL)["error"],
                         "仍有发布任务在执行，暂时不能清空同步日志。")

        # The editor pages load; the Zhihu page-load hook runs the script again.
        for window, url in ((zhihu, "https://zhuanlan.zhihu.com/write"),
                            (toutiao, "https://mp.toutiao.com/profile_v4/graphic/publish")):
            self.assertIn("ok", self.h.ask({"load": {"window": window["label"], "url": url, "state": "finished"}}))
        zhihu, toutiao = self.windows()[zhihu["label"]], self.windows()[toutiao["label"]]

        # Reports from the wrong window change nothing.
        self.assertEqual(self.report(zhihu, "report_toutiao_publish_result", result(entries["toutiao"]))["error"],
                         "Unexpected Toutiao publish callback window.")
        self.assertEqual(self.report(toutiao, "report_toutiao_publish_result", result(entries["zhihu"]))["error"],
                         "The publish result does not match the active publish session.")
        self.assertIn("error", self.h.call("report_zhihu_publish_result", result(entries["zhihu"]), url=MAIN_URL))
        self.assertEqual({e["status"] for e in self.entries()}, {"processing"})

        # The Zhihu article page counts as published.
        answer = self.report(zhihu, "report_zhihu_publish_result",
                             result(entries["zhihu"], "failure", "https://zhuanlan.zhihu.com/p/123"))
        self.assertEqual(answer.get("ok"), f"知乎发布任务 {entries['zhihu']['id']} 当前状态：success。", answer)
        answer = self.report(toutiao, "report_toutiao_publish_result", result(entries["toutiao"], "draft_saved"))
        self.assertEqual(answer.get("ok"), f"头条号发布任务 {entries['toutiao']['id']} 当前状态：success。", answer)
        self.assertNotIn(zhihu["label"], self.windows())
        self.assertNotIn(toutiao["label"], self.windows())

        # Baijiahao never reports: 180 s after its start it is failed and its window closed.
        self.advance(179_000)
        self.assertEqual({e["platformKey"]: e["status"] for e in self.entries()}["baijiahao"], "processing")
        self.advance(1_000)
        settled = {e["platformKey"]: e for e in self.entries()}
        self.assertEqual(settled["baijiahao"]["status"], "failure")
        self.assertEqual(settled["baijiahao"]["statusMessage"], "百家号正式发布超过 180 秒未完成，已自动标记为同步失败。")
        self.assertEqual((settled["zhihu"]["status"], settled["zhihu"]["publishedUrl"]),
                         ("success", "https://zhuanlan.zhihu.com/p/123"))
        self.assertNotIn(baijiahao["label"], self.windows())
        accounts = {a["platformKey"]: a for a in self.h.call("list_connected_accounts", url=MAIN_URL)["ok"]}
        self.assertEqual(accounts["baijiahao"]["statusMessage"], "上一次百家号任务已超时结束，请检查必填项后重试。")

        # A late report finds nothing to settle.
        late = self.h.ask({"window": baijiahao["label"], "url": "https://baijiahao.baidu.com/builder/rc/edit",
                           "command": "report_baijiahao_publish_result", "args": result(entries["baijiahao"])})
        self.assertEqual(late["error"], "No active publish session was found.")
        self.assertEqual({e["platformKey"]: e for e in self.entries()}["baijiahao"]["status"], "failure")
        self.assertEqual(self.h.call("clear_sync_logs", url=MAIN_URL)["ok"], "已清空同步日志。")
        self.assert_secrets_kept()

    def test_a_failure_judges_the_account_by_the_platform_page_not_the_article(self):
        # The article tells its readers how to sign in, in each platform's words. A script reports
        # the page's text without the article: after a failure of the platform's own ("网络异常")
        # the account stays connected; only the platform's own sign-in prompt marks it expired.
        article = ("<p>教程：打开 App 扫码登录即可，也能手机号登录、验证码登录或账号密码登录。</p>"
                   "<p>登录知乎、登录头条号之前先过安全验证。</p>")
        # Per platform: its report command, editor address, page title and name, and two page texts
        # without the article: the editor with the platform's failure, the platform's sign-in prompt,
        # as the publish scripts report them from the stand-in editors (tests/sites).
        # The Baijiahao editor shows the signed-in back office around it; its sign-in dialog opens
        # over the same page.
        bjh_editor = ("百家号\n作者中心\n内容管理\n我的收益\n账号设置\n发布内容\n百家号测试作者\n退出登录\n"
                      "图文\n封面\n分类\n存草稿\n预览\n发布")
        editors = {
            "zhihu": ("report_zhihu_publish_result", "https://zhuanlan.zhihu.com/write", "写文章 - 知乎", "知乎",
                      {"editor": "写文章\n发布设置\n网络异常，请稍后重试", "prompt": "登录知乎\n手机号验证码登录\n安全验证"}),
            "toutiao": ("report_toutiao_publish_result", "https://mp.toutiao.com/profile_v4/graphic/publish",
                        "发布文章 - 头条号", "头条号",
                        {"editor": "发布文章\n预览并发布\n网络异常", "prompt": "登录头条号\n扫码登录\n手机号登录"}),
            "baijiahao": ("report_baijiahao_publish_result", "https://baijiahao.baidu.com/builder/rc/edit?type=news",
                          "百家号 - 发布图文", "百家号",
                          {"editor": f"{bjh_editor}\n网络异常，请稍后重试", "prompt": f"{bjh_editor}\n登录百家号\n扫码登录\n账号密码登录"}),
        }
        self.start({"MARVENTO_SHOW_PUBLISH_WINDOW": "0"})
        self.sign_in()
        ids = [f"{key}-1700000000000001" for key in editors]
        for text, status, message in (("editor", "connected", "{}登录状态正常，可继续发布。"),
                                      ("prompt", "expired", "{}登录态已失效，请重新登录账号。")):
            answer = self.h.call("publish_content_to_connected_accounts", request(ids, htmlContent=article),
                                 url=MAIN_URL)
            self.assertIn("ok", answer, answer)
            entries = {e["platformKey"]: e for e in self.entries() if e["status"] == "processing"}
            for key, (command, url, title, name, texts) in editors.items():
                window = next(iter(self.windows(PREFIX[key]).values()))
                self.assertIn("ok", self.h.ask({"load": {"window": window["label"], "url": url, "state": "finished"}}))
                window = self.windows()[window["label"]]
                answer = self.report(window, command, result(entries[key], "failure", url, title=title,
                                                             bodyText=texts[text], statusMessage="网络异常"))
                self.assertEqual(answer.get("ok"), f"{name}发布任务 {entries[key]['id']} 当前状态：failure。", answer)
            accounts = {a["platformKey"]: a for a in self.h.call("list_connected_accounts", url=MAIN_URL)["ok"]}
            for key, (_, _, _, name, _) in editors.items():
                self.assertEqual((key, accounts[key]["status"], accounts[key]["statusMessage"]),
                                 (key, status, message.format(name)))

    def test_two_records_of_one_id_the_owners_is_used_all_through(self):
        # An edited or merged store holds one id for two users, the other user's record first.
        same_id = "zhihu-1700000000000001"
        profiles = os.path.join(self.session_free_dir(), "profiles")
        theirs = account(same_id, "zhihu", os.path.join(profiles, "theirs"), user_id="u1")
        mine = account(same_id, "zhihu", os.path.join(profiles, "mine"), user_id="u2")
        for record, value in ((theirs, "their-session"), (mine, "my-session")):
            record["cookieSnapshot"] = f"z_c0={value}"
            record["nativeCookies"][0]["value"] = value
        self.start({"MARVENTO_SHOW_PUBLISH_WINDOW": "0"}, accounts=[theirs, mine])
        self.assertEqual(self.h.call("set_active_desktop_user", {"userId": "u2"}, url=MAIN_URL)["ok"], None)

        def stored():
            with open(os.path.join(self.session.data_dir, "accounts.json"), encoding="utf-8") as f:
                return json.load(f)

        kept = ("userId", "status", "statusMessage", "displayName", "loginUrl", "cookieSnapshot", "nativeCookies",
                "lastCheckedAt", "updatedAt")

        def assert_theirs_untouched():
            record = stored()[0]
            self.assertEqual({k: record.get(k) for k in kept}, {k: theirs.get(k) for k in kept})

        def publish():
            answer = self.h.call("publish_content_to_connected_accounts", request([same_id]), url=MAIN_URL)
            self.assertEqual(answer.get("ok"), "已启动 1 个知乎正式发布任务。", answer)
            found = self.windows("zhihu-publish-")
            self.assertEqual(len(found), 1, found)
            window = next(iter(found.values()))
            cookies = [(c["name"], c["value"]) for c in self.h.ask({"cookies": window["label"]})["cookies"]]
            self.assertIn(("z_c0", "my-session"), cookies)
            self.assertNotIn(("z_c0", "their-session"), cookies)
            return window

        # The check, the job's cookies and its entry are the owner's; so is the result report.
        window = publish()
        checks = [r["cookie"] for r in recorded_requests(self.server_root) if r["host"] == "www.zhihu.com"]
        self.assertEqual(checks, ["z_c0=my-session"])
        entries = self.entries()
        self.assertEqual([(e["userId"], e["accountId"]) for e in entries], [("u2", same_id)])
        answer = self.report(window, "report_zhihu_publish_result", result(entries[0]))
        self.assertIn("ok", answer, answer)
        assert_theirs_untouched()
        self.assertEqual(stored()[1]["statusMessage"], "知乎登录状态正常，可继续发布。")

        # The timeout of a job that never reports settles the owner's record too. (A second later:
        # a window's label carries the time in milliseconds.)
        self.advance(1_000)
        publish()
        self.advance(180_000)
        self.assertEqual([e["status"] for e in self.entries()], ["failure", "success"])
        assert_theirs_untouched()
        self.assertEqual(stored()[1]["statusMessage"], "上一次知乎任务已超时结束，请检查必填项后重试。")

        # The other user's log shows nothing of it.
        self.assertEqual(self.h.call("set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL)["ok"], None)
        self.assertEqual(self.entries(), [])
        self.assert_secrets_kept()

    def test_bad_input_writes_nothing_and_opens_nothing(self):
        self.start()
        ids = ["zhihu-1700000000000001"]
        self.assertEqual(self.h.call("publish_content_to_connected_accounts", request(ids), url=MAIN_URL)["error"],
                         "请先登录 Marvento 账号，再管理媒体账号。")
        self.sign_in()
        cases = [
            ({}, None),
            ({"payload": {"title": "t"}}, None),
            ({"payload": {"accountIds": "zhihu-1700000000000001", "title": "t", "htmlContent": "<p>x</p>"}}, None),
            ({"payload": {"accountIds": ids, "title": ["t"], "htmlContent": "<p>x</p>"}}, None),
            (request(ids, htmlContent="<p>" + "x" * (50 << 20) + "</p>"), "发布正文超过 20 MB，请减少内嵌图片后再发布。"),
            (request([f"missing-{i}" for i in range(1000)]), "未找到当前用户可访问的账号 missing-0。"),
            (request(["baijiahao-1700000000000001"], coverImages=[dict(COVER, bytesBase64="%%%")]),
             "封面图片 c.png 不是有效的 Base64 数据，请重新上传。"),
            (request(ids, mode="delete"), "动作类型无效，只支持 publish 或 draft。"),
            (request(ids, title="  "), "发布标题不能为空。"),
        ]
        for args, error in cases:
            for command in ("publish_content_to_connected_accounts", "publish_content_to_baijiahao"):
                answer = self.h.call(command, args, url=MAIN_URL)
                self.assertIn("error", answer, (command, str(args)[:200]))
                if error and command == "publish_content_to_connected_accounts":
                    self.assertEqual(answer["error"], error)
        self.assertEqual(self.entries(), [])
        self.assertEqual(self.windows("zhihu-publish-"), {})
        self.assertEqual(self.windows("baijiahao-publish-"), {})
        self.assertFalse(os.path.exists(os.path.join(self.session.data_dir, "sync-logs.json")))
        self.assertEqual(recorded_requests(self.server_root), [])

    def test_continue_editing_an_earlier_failed_entry_gives_its_covers_byte_for_byte(self):
        images = [os.urandom(300 * 1024 + i) for i in range(3)]
        covers = [{"name": f"cover-{i}.png", "mimeType": "image/png", "bytesBase64": base64.b64encode(image).decode()}
                  for i, image in enumerate(images)]

        def entry(id, user_id, status, entry_covers):
            draft = request(["toutiao-1700000000000001"], title="旧文章", coverLayout="triple",
                            coverImages=entry_covers)["payload"]
            draft["publishRequestId"] = "req-" + id
            return {"id": id, "userId": user_id, "accountId": "toutiao-1700000000000001",
                    "accountDisplayName": "头条作者", "platform": "Toutiao", "platformKey": "toutiao",
                    "operation": "publish", "articleTitle": "旧文章", "status": status, "statusMessage": "旧的消息",
                    "editorUrl": "https://mp.toutiao.com/", "publishedUrl": None, "retryDraft": draft,
                    "createdAt": 1700000000, "updatedAt": 1700000000, "finishedAt": 1700000001}

        # Written by an earlier version: every entry's covers inline, the same images in several;
        # and a cover file that no entry names.
        old_log = [entry("sync-3-3", "u1", "failure", covers), entry("sync-2-2", "u1", "success", covers[:1]),
                   entry("sync-1-1", "u2", "failure", covers[1:])]

        def prepare(session):
            session.write_store("sync-logs.json", old_log)
            os.makedirs(os.path.join(session.data_dir, "covers"))
            with open(os.path.join(session.data_dir, "covers", "e" * 64), "wb") as f:
                f.write(b"named by no entry")

        self.start({"MARVENTO_SHOW_PUBLISH_WINDOW": "0"}, prepare=prepare)
        covers_dir = os.path.join(self.session.data_dir, "covers")
        self.sign_in()

        # The list says which entries can be continued and carries no draft.
        listed = self.entries()
        self.assertEqual([(e["id"], e["retryDraft"], e["hasRetryDraft"]) for e in listed],
                         [("sync-3-3", None, True), ("sync-2-2", None, False)])
        answer = self.h.call("get_sync_log_retry_draft", {"logId": "sync-3-3"}, url=MAIN_URL)
        self.assertEqual(answer.get("ok"), old_log[0]["retryDraft"], str(answer)[:300])
        self.assertEqual(self.h.call("get_sync_log_retry_draft", {"logId": "sync-1-1"}, url=MAIN_URL).get("error"),
                         "这条同步日志没有可继续编辑的草稿。")

        # The store names the covers' files: one per image, 0600; the succeeded job's draft and
        # the stray file are gone.
        with open(os.path.join(self.session.data_dir, "sync-logs.json"), encoding="utf-8") as f:
            text = f.read()
        for cover in covers:
            self.assertNotIn(cover["bytesBase64"][:1000], text)
        names = [hashlib.sha256(image).hexdigest() for image in images]
        self.assertEqual(sorted(os.listdir(covers_dir)), sorted(names))
        for name in names:
            self.assertEqual(os.stat(os.path.join(covers_dir, name)).st_mode & 0o777, 0o600)
        stored = {e["id"]: e for e in json.loads(text)}
        self.assertEqual([c["sha256"] for c in stored["sync-3-3"]["retryDraft"]["coverImages"]], names)
        self.assertIsNone(stored["sync-2-2"]["retryDraft"])
        self.assertEqual({k: v for k, v in stored["sync-2-2"].items() if k != "retryDraft"},
                         {k: v for k, v in old_log[1].items() if k != "retryDraft"})

        # Clearing the log lets go of what only this user's entries named.
        self.assertEqual(self.h.call("clear_sync_logs", url=MAIN_URL)["ok"], "已清空同步日志。")
        self.assertEqual(sorted(os.listdir(covers_dir)), sorted(names[1:]))
        self.assertEqual(self.h.call("set_active_desktop_user", {"userId": "u2"}, url=MAIN_URL)["ok"], None)
        answer = self.h.call("get_sync_log_retry_draft", {"logId": "sync-1-1"}, url=MAIN_URL)
        self.assertEqual(answer["ok"]["coverImages"], covers[1:])

    def inside(self, *command):
        """Runs `command` in the harness's mount namespace and answers its output."""
        with open(os.path.join(self.server_root, "namespace.pid")) as f:
            pid = f.read().strip()
        done = subprocess.run(["nsenter", "-t", pid, "-m", "--", *command], capture_output=True, text=True,
                              timeout=ceiling())
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    @unittest.skipUnless(shutil.which("nsenter"), "needs nsenter")
    def test_a_request_the_full_data_directory_cannot_record_leaves_nothing_behind(self):
        def on_small_tmpfs(session):
            seed = os.path.join(session.root, "seed")
            return (f'cp -a "{session.data_dir}" "{seed}" && '
                    f'mount -t tmpfs -o size=1m,mode=0700 tmpfs "{session.data_dir}" && '
                    f'cp -a "{seed}/." "{session.data_dir}/"')

        self.start({"MARVENTO_SHOW_PUBLISH_WINDOW": "0"}, prelude=on_small_tmpfs)
        self.sign_in()
        covers_dir = os.path.join(self.session.data_dir, "covers")
        log_file = os.path.join(self.session.data_dir, "sync-logs.json")
        toutiao = "toutiao-1700000000000001"
        first = self.h.call("publish_content_to_connected_accounts", request([toutiao]), url=MAIN_URL)
        self.assertEqual(first.get("ok"), "已启动 1 个头条号正式发布任务。", first)
        earlier = self.entries()
        kept = self.inside("ls", covers_dir)

        # Its cover file fits, the log with its 800 KiB body does not.
        large = {"name": "large.png", "mimeType": "image/png",
                 "bytesBase64": base64.b64encode(os.urandom(300 * 1024)).decode()}
        answer = self.h.call("publish_content_to_connected_accounts",
                             request([toutiao], htmlContent="<p>" + "x" * (800 * 1024) + "</p>", coverImages=[large]),
                             url=MAIN_URL)
        self.assertIn("Failed to persist the sync log store", answer.get("error", ""), str(answer)[:300])
        self.assertNotIn("sync-logs-updated", [e["event"] for e in self.h.events_of[answer["id"]]])
        self.assertEqual(self.entries(), earlier)
        self.assertEqual(len(self.windows("toutiao-publish-")), 1)
        self.assertEqual(self.inside("ls", covers_dir), kept)

        # The space is free again: the next request is recorded, the refused one nowhere.
        self.advance(1_000)  # a window of its own: labels carry the start's millisecond
        again = self.h.call("publish_content_to_connected_accounts", request([toutiao], title="再来一次"), url=MAIN_URL)
        self.assertEqual(again.get("ok"), "已启动 1 个头条号正式发布任务。", again)
        stored = json.loads(self.inside("cat", log_file))
        self.assertEqual([e["articleTitle"] for e in stored], ["再来一次", "标题"])
        self.assertEqual(stored[1]["id"], earlier[0]["id"])
        self.assertEqual(self.inside("ls", covers_dir), kept)

    def session_free_dir(self):

        path = tempfile.mkdtemp(prefix="marvento-cover-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def test_smoke_test_prints_its_outcome(self):
        cover = os.path.join(self.session_free_dir(), "cover.JPG")
        with open(cover, "wb") as f:
            f.write(b"\xff\xd8jpeg")
        self.start({"MARVENTO_SMOKE_TEST": " yes ", "MARVENTO_SMOKE_TEST_COVER": cover})
        self.sign_in()
        self.advance(3_000)
        windows = self.windows("baijiahao-publish-")
        self.assertEqual(len(windows), 1)
        entry = self.entries()[0]
        self.assertEqual((entry["operation"], entry["articleTitle"]), ("draft", "人工智能正在重塑普通人的工作节奏"))
        self.h.close()
        self.assertIn("[Marvento/BJH][smoke:started] 已启动 1 个百家号草稿同步任务。\n", self.session.stderr)

    def test_smoke_test_without_an_account(self):
        self.start({"MARVENTO_SMOKE_TEST": "1"}, accounts=[])
        self.advance(3_000)
        self.h.close()
        self.assertIn("[Marvento/BJH][smoke:init-error] No connected Baijiahao account is available for the smoke test.\n",
                      self.session.stderr)

    def test_smoke_test_before_anybody_signed_in(self):
        cover = os.path.join(self.session_free_dir(), "c.png")
        with open(cover, "wb") as f:
            f.write(b"png")
        self.start({"MARVENTO_SMOKE_TEST": "true", "MARVENTO_SMOKE_TEST_COVER": cover})
        self.advance(3_000)
        self.h.close()
        self.assertIn("[Marvento/BJH][smoke:start-error] 请先登录 Marvento 账号，再管理媒体账号。\n", self.session.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True)
    args, rest = parser.parse_known_args()
    HARNESS = os.path.abspath(args.harness)
    unittest.main(argv=[sys.argv[0], *rest])
