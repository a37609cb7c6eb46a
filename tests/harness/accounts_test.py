"""The account commands through marvento-harness, with the platforms played by a loopback HTTPS
server. The harness runs in private mount and network namespaces in which the platform host
names resolve to 127.0.0.1 and a test CA is trusted, so nothing outside the test changes and no
request leaves the machine."""

import argparse
import copy
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

from harness_client import HarnessSession, answers, call
from standins import namespaced_harness, namespaces_available, recorded_requests, without_proxies, write_routes

HARNESS = None
MAIN_URL = "app://localhost/web"
VERIFICATION = ("百家号账号当前需要人工验证后才可发文。请先登录该账号，在百家号后台按页面提示完成账号验证，"
                "再回到 Marvento 重新发布。")
CATEGORIES = [
    {"label": "科技", "value": "tech", "children": [
        {"label": "互联网", "value": "internet", "children": [{"label": "云计算", "value": "cloud"}]},
        {"label": "数码", "value": "digital", "children": []},
    ]},
    {"label": "财经", "value": "finance", "extra": 1},
]

ROUTES = {
    "www.zhihu.com /api/v4/me": {
        "type": "application/json",
        "body": json.dumps({"name": "新名字", "avatar_url": "https://pic1.zhimg.com/new.jpg"})},
    "mp.toutiao.com /profile_v4/index": {"status": 500, "body": "oops"},
    "mp.toutiao.com /profile_v4/graphic/publish": {"status": 500, "body": "oops"},
    "mbd.baidu.com /webpage": {
        "type": "application/json",
        "body": json.dumps({"errno": 0, "data": {"user": {"displayname": "百家作者"}}})},
    "baijiahao.baidu.com /builder/rc/edit": {
        "type": "text/html; charset=utf-8", "body": "<p>需要验证通过才可发文</p>"},
    "baijiahao.baidu.com /pcui/article/cateusercms": {
        "type": "application/json", "body": json.dumps({"errno": 0, "errmsg": "", "data": CATEGORIES})},
}


def account(id, user_id, key, profile_dir, **changes):
    names = {"zhihu": "Zhihu", "toutiao": "Toutiao", "baijiahao": "Baijiahao"}
    cookies = {"zhihu": ("z_c0", "secret", "zhihu.com"), "toutiao": ("sessionid", "tt", "toutiao.com"),
               "baijiahao": ("BDUSS", "bd", "baidu.com")}[key]
    record = {
        "id": id, "userId": user_id, "platform": names[key], "platformKey": key,
        "displayName": "作者 " + id, "avatarUrl": "https://old.example/a.png", "accountId": "x-1",
        "status": "connected", "statusMessage": "已连接", "loginUrl": "https://old.example/",
        "cookieSnapshot": f"{cookies[0]}={cookies[1]}", "cookieNames": [cookies[0]],
        "nativeCookies": [{"name": cookies[0], "value": cookies[1], "domain": cookies[2], "path": "/",
                           "secure": True, "http_only": True}],
        "profileDir": profile_dir, "detectionMode": "watchdog", "lastCheckedAt": 1600000000,
        "lastLoginAt": 1650000000, "createdAt": 1650000000, "updatedAt": 1650000000,
    }
    record.update(changes)
    return record


def entry(id, user_id, account_id):
    return {
        "id": id, "userId": user_id, "accountId": account_id, "accountDisplayName": "作者",
        "platform": "Zhihu", "platformKey": "zhihu", "operation": "publish", "articleTitle": "标题",
        "status": "success", "statusMessage": "完成", "editorUrl": "https://zhuanlan.zhihu.com/write",
        "publishedUrl": None, "retryDraft": None, "createdAt": 1700000000, "updatedAt": 1700000000,
        "finishedAt": 1700000000,
    }


def events_by_answer(output):
    """The events each answered request sent, keyed by its id (events come before the answer)."""
    grouped, pending = {}, []
    for line in output:
        if "event" in line:
            pending.append(line)
        elif "id" in line:
            grouped[line["id"]] = pending
            pending = []
    return grouped


@unittest.skipUnless(namespaces_available(),
                     "needs root and mount and network namespaces")
class AccountCommandsTest(unittest.TestCase):
    def test_refresh_list_categories_and_remove(self):
        s = HarnessSession(None)
        self.addCleanup(s.close)
        without_proxies(s.env)
        server_root = tempfile.mkdtemp(prefix="marvento-platforms-")
        self.addCleanup(shutil.rmtree, server_root, True)
        write_routes(server_root, ROUTES)
        s.harness = namespaced_harness(server_root, HARNESS)

        sessions = os.path.join(s.data_dir, "sessions", "zhihu")
        zhihu_dir = os.path.join(sessions, "zhihu-1700000000000001")
        os.makedirs(os.path.join(zhihu_dir, "WebKit"))
        outside = os.path.join(s.root, "precious")
        os.makedirs(outside)
        accounts = [
            account("zhihu-1700000000000001", "u1", "zhihu", zhihu_dir),
            account("toutiao-1", "u1", "toutiao", outside),
            account("baijiahao-1", "u1", "baijiahao", "", nativeCookies=[], cookieSnapshot="BDUSS=bd; bdstoken=tok"),
            account("zhihu-other", "u2", "zhihu", os.path.join(sessions, "zhihu-other")),
        ]
        s.write_store("accounts.json", accounts)
        s.write_store("sync-logs.json", [entry("sync-3", "u1", "zhihu-1700000000000001"),
                                         entry("sync-2", "u2", "zhihu-other"),
                                         entry("sync-1", "u2", "zhihu-1700000000000001")])
        started = int(time.time())

        out = s.run([
            call(1, "set_active_desktop_user", {"userId": "u1"}, url=MAIN_URL),
            call(2, "list_connected_accounts"),
            call(3, "refresh_connected_account_status", {"accountId": "zhihu-1700000000000001"}),
            call(4, "refresh_connected_account_status", {"accountId": "toutiao-1"}),
            call(5, "refresh_baijiahao_account_status", {"accountId": "baijiahao-1"}),
            call(6, "refresh_connected_account_status", {"accountId": "zhihu-other"}),
            call(7, "list_baijiahao_categories"),
            call(8, "remove_connected_account", {"accountId": "zhihu-other"}),
            call(9, "remove_connected_account", {"accountId": "zhihu-1700000000000001"}),
            call(10, "remove_connected_account", {"accountId": "toutiao-1"}),
            call(11, "list_connected_accounts"),
        ])
        got, sent = answers(out), events_by_answer(out)

        self.assertEqual([a["id"] for a in got[2]["ok"]], ["zhihu-1700000000000001", "toutiao-1", "baijiahao-1"])

        # A successful check: the success fields change, nothing else.
        self.assertEqual(got[3], {"id": 3, "ok": "知乎账号 新名字 当前状态：connected。"})
        self.assertEqual([e["event"] for e in sent[3]], ["accounts-updated"])
        checked = sent[3][0]["payload"][0]
        self.assertGreaterEqual(checked["lastCheckedAt"], started)
        self.assertEqual(checked["updatedAt"], checked["lastCheckedAt"])
        expected = copy.deepcopy(accounts[0])
        expected.update({
            "status": "connected", "statusMessage": "知乎状态校验通过，可继续使用。",
            "loginUrl": "https://zhuanlan.zhihu.com/write", "displayName": "新名字",
            "avatarUrl": "https://pic1.zhimg.com/new.jpg", "cookieSnapshot": "z_c0=secret",
            "cookieNames": ["z_c0"], "lastCheckedAt": checked["lastCheckedAt"], "updatedAt": checked["updatedAt"]})
        self.assertEqual(checked, expected)

        # A passing failure keeps the status; a manual verification changes it.
        self.assertEqual(got[4], {"id": 4, "error": "头条号状态校验失败，请稍后重试：Failed to fetch the Toutiao publish "
                                                    "page: HTTP 500 Internal Server Error"})
        self.assertEqual([e["event"] for e in sent[4]], ["accounts-updated"])
        toutiao = sent[4][0]["payload"][1]
        self.assertEqual((toutiao["status"], toutiao["statusMessage"]), ("connected", "头条号状态校验失败，请稍后重试。"))
        self.assertEqual(toutiao["lastCheckedAt"], 1600000000)
        self.assertEqual(got[5], {"id": 5, "error": VERIFICATION})
        self.assertEqual(len(sent[5]), 1)
        baijiahao = sent[5][0]["payload"][2]
        self.assertGreaterEqual(baijiahao["updatedAt"], started)
        marked = dict(accounts[2], status="verification_required", statusMessage=VERIFICATION,
                      updatedAt=baijiahao["updatedAt"])
        self.assertEqual(baijiahao, marked)

        self.assertEqual(got[6], {"id": 6, "error": "当前用户无权访问该媒体账号。"})
        self.assertEqual(sent[6], [])

        expected_tree = copy.deepcopy(CATEGORIES)
        expected_tree[0]["children"][0]["children"][0]["children"] = []
        expected_tree[1] = {"label": "财经", "value": "finance", "children": []}
        self.assertEqual(got[7], {"id": 7, "ok": expected_tree})

        # Removal: refused for another user's account; otherwise the account, its entries and
        # its session directory go, but never a directory outside the session root.
        self.assertEqual(got[8], {"id": 8, "error": "当前用户无权删除该媒体账号。"})
        self.assertEqual(sent[8], [])
        self.assertEqual(got[9], {"id": 9, "ok": "已删除账号 新名字。"})
        self.assertEqual([e["event"] for e in sent[9]], ["accounts-updated", "sync-logs-updated"])
        self.assertFalse(os.path.exists(zhihu_dir))
        self.assertEqual(got[10], {"id": 10, "ok": "已删除账号 作者 toutiao-1。"})
        self.assertTrue(os.path.isdir(outside))
        self.assertEqual([a["id"] for a in got[11]["ok"]], ["baijiahao-1"])

        with open(os.path.join(s.data_dir, "accounts.json"), encoding="utf-8") as f:
            stored = json.load(f)
        self.assertEqual(stored, [marked, accounts[3]])
        with open(os.path.join(s.data_dir, "sync-logs.json"), encoding="utf-8") as f:
            # sync-1 is another user's entry under the same account id: it stays.
            self.assertEqual([e["id"] for e in json.load(f)], ["sync-2", "sync-1"])

        requests = recorded_requests(server_root)
        zhihu_api = [r for r in requests if r["host"] == "www.zhihu.com"]
        self.assertEqual(len(zhihu_api), 1)
        self.assertEqual(zhihu_api[0]["cookie"], "z_c0=secret")
        self.assertEqual([r["cookie"] for r in requests if r["host"] == "baijiahao.baidu.com"
                          and r["target"].startswith("/builder")], ["BDUSS=bd; bdstoken=tok"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True)
    args, rest = parser.parse_known_args()
    HARNESS = os.path.abspath(args.harness)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
