// The stand-in sign-in sites from the backend's side: after a sign-in through each platform's
// sign-in endpoint, the addresses that the profile lookups, the quick validation and the
// Baijiahao editor check fetch answer for that account, and without its session cookie they
// answer signed out.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import https from "node:https";
import { after, before, beforeEach, describe, test } from "node:test";

import { sitesAvailable, startSites } from "../sites/support/sites.mjs";

// No redirects followed: the tests look at each answer.
function request(method, url, { cookie, body } = {}) {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const headers = { "user-agent": "Marvento/0.1" };
    if (cookie) headers.cookie = cookie;
    if (body !== undefined) headers["content-type"] = "application/json";
    const req = https.request(
      { method, host: target.hostname, path: target.pathname + target.search, headers, ca: readFileSync(process.env.MARVENTO_SITES_CA) },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString("utf8") }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

// The Set-Cookie answer as a Cookie header, and which of the cookies are HttpOnly.
function cookiesOf(response) {
  const set = response.headers["set-cookie"] || [];
  return {
    header: set.map((line) => line.split(";")[0]).join("; "),
    httpOnly: set.filter((line) => /;\s*HttpOnly/i.test(line)).map((line) => line.split("=")[0]).sort(),
  };
}

describe("stand-in sign-in sites", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });
  beforeEach(() => sites.control.reset());

  test("Zhihu: the profile API answers the signed-in account, 401 without it", async () => {
    const signin = await request("POST", "https://www.zhihu.com/api/v3/oauth/sign_in", { body: { username: "u" } });
    assert.equal(signin.status, 200);
    const { header, httpOnly } = cookiesOf(signin);
    assert.deepEqual(httpOnly, ["z_c0"]);
    const me = await request("GET", "https://www.zhihu.com/api/v4/me?include=avatar_url,avatar_url_template,name,url_token", { cookie: header });
    assert.equal(me.status, 200);
    const profile = JSON.parse(me.text);
    assert.equal(profile.name, "知乎测试用户");
    assert.equal(profile.avatar_url, "https://pic1.zhimg.com/v2-marvento-avatar_l.jpg");
    assert.equal((await request("GET", "https://www.zhihu.com/api/v4/me", { cookie: "d_c0=x" })).status, 401);
    // Signed in, the sign-in page and the home page behave as for a signed-in visitor.
    assert.equal((await request("GET", "https://www.zhihu.com/signin", { cookie: header })).status, 302);
    assert.equal((await request("GET", "https://www.zhihu.com/", { cookie: header })).status, 200);
    assert.equal((await request("GET", "https://www.zhihu.com/")).headers.location, "/signin?next=%2F");
    // An expired sign-in is refused everywhere.
    await sites.control.setState("zhihu", { signin: { sessionValid: false } });
    assert.equal((await request("GET", "https://www.zhihu.com/api/v4/me", { cookie: header })).status, 401);
  });

  test("Zhihu: a sign-in never redirects off the platform", async () => {
    const signin = await request("POST", `https://www.zhihu.com/api/v3/oauth/sign_in?next=${encodeURIComponent("https://evil.example/")}`, { body: {} });
    assert.equal(JSON.parse(signin.text).redirect, "https://www.zhihu.com/");
  });

  test("Toutiao: the creator home carries the media profile for the session, signed out it sends to the sign-in", async () => {
    await sites.control.setState("toutiao", { signin: { account: { avatarUrl: null } } });
    const signin = await request("POST", "https://mp.toutiao.com/passport/web/login/", { body: { account: "a", redirect: "/profile_v4/index" } });
    const answer = JSON.parse(signin.text);
    assert.deepEqual(answer, { error_code: 0, data: { redirect: "/profile_v4/index" } });
    const { header, httpOnly } = cookiesOf(signin);
    assert.deepEqual(httpOnly, ["sessionid", "sessionid_ss", "sid_guard", "sid_tt", "uid_tt"]);
    for (const path of ["/profile_v4/index", "/profile_v4/index?from=login"]) {
      const home = await request("GET", `https://mp.toutiao.com${path}`, { cookie: header });
      assert.equal(home.status, 200);
      const media = JSON.parse(/"media":(\{[^}]*\})/.exec(home.text)[1]);
      assert.equal(media.name, "头条测试作者");
      assert.equal(media.avatar_url, undefined);
      assert.doesNotMatch(home.text, /"media":null/);
    }
    const out = await request("GET", "https://mp.toutiao.com/profile_v4/index");
    assert.equal(out.status, 302);
    assert.match(out.headers.location, /^\/auth\/page\/login\?redirect_url=/);
    const back = decodeURIComponent(Buffer.from(new URL(out.headers.location, "https://mp.toutiao.com").searchParams.get("redirect_url"), "base64").toString());
    assert.equal(back, "/profile_v4/index");
    // The editor address is not the creator app's.
    await request("GET", "https://mp.toutiao.com/profile_v4/graphic/publish", { cookie: header });
    const pages = (await sites.control.records("toutiao", "creator-page")).map((r) => r.data.path);
    assert.deepEqual(pages, ["/profile_v4/index", "/profile_v4/index", "/profile_v4/index"]);
  });

  test("Baijiahao: profile, editor page and categories for the session; signed out the profile says so", async () => {
    const signin = await request("POST", "https://passport.baidu.com/v2/api/?login", { body: { account: "a", target: "https://baijiahao.baidu.com/builder/rc/home" } });
    const { header, httpOnly } = cookiesOf(signin);
    assert.deepEqual(httpOnly, ["BDUSS", "BDUSS_BFESS", "PTOKEN", "STOKEN"]);
    const profile = JSON.parse((await request("GET", "https://mbd.baidu.com/webpage?type=newhome&action=gompage&format=json&token=t", { cookie: header })).text);
    assert.deepEqual(profile, {
      errno: 0,
      errmsg: "",
      data: { user: { uk: "marventoTesterUk", displayname: "百家号测试作者", avatar: "https://baijiahao.baidu.com/static/signin/avatar.jpg" } },
    });
    assert.equal((await sites.control.records("baijiahao", "profile"))[0].data.token, "t");
    assert.equal(JSON.parse((await request("GET", "https://mbd.baidu.com/webpage", { cookie: "BAIDUID=x" })).text).errno, 110);

    const editor = await request("GET", "https://baijiahao.baidu.com/builder/rc/edit?type=news", { cookie: header });
    assert.equal(editor.status, 200);
    assert.match(editor.text, /mp-container-edit-news/);
    await sites.control.setState("baijiahao", { signin: { editorVerification: true } });
    assert.match((await request("GET", "https://baijiahao.baidu.com/builder/rc/edit?type=news", { cookie: header })).text, /需要验证通过才可发文/);
    const signedOut = await request("GET", "https://baijiahao.baidu.com/builder/rc/edit?type=news");
    assert.equal(signedOut.status, 302);
    assert.match(signedOut.headers.location, /^https:\/\/passport\.baidu\.com\//);

    const categories = JSON.parse((await request("GET", "https://baijiahao.baidu.com/pcui/article/cateusercms")).text);
    assert.equal(categories.errno, 0);
    assert.ok(categories.data.length > 0 && categories.data.every((node) => node.label && node.value && Array.isArray(node.children)));
  });
});
