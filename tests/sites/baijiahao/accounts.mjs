// What the backend's Baijiahao lookups call: the author profile on the Baidu mobile-page host
// (GET /webpage?...&token=...), answered from the session that the BDUSS cookie names (see
// signin.mjs), and the public category tree (GET /pcui/article/cateusercms). A profile request
// without a session gets the platform's not-signed-in answer (errno 110).
// Records: "profile" {cookie, token, signedIn}, "categories" {}.

import { shownAvatar, shownName } from "../support/sessions.mjs";
import { CATEGORIES as EDITOR_CATEGORIES } from "./editor.mjs";
import { BACK_OFFICE, baijiahaoAccount } from "./signin.mjs";

export const MOBILE_PAGES = "mbd.baidu.com";

// The tree the editor's cascader offers, so a category chosen from it exists in the editor;
// the endpoint names each node by its label (the request carries the joined values) and gives
// every node a children list, empty at the leaves.
const asTree = (nodes) => nodes.map((node) => ({ label: node.label, value: node.label, children: asTree(node.children ?? []) }));
export const CATEGORIES = asTree(EDITOR_CATEGORIES);

export const routes = [
  {
    host: MOBILE_PAGES,
    method: "GET",
    path: "/webpage",
    handle: (req, res, ctx) => {
      const account = baijiahaoAccount(ctx);
      ctx.record("profile", {
        cookie: req.headers.cookie ?? null,
        token: ctx.url.searchParams.get("token"),
        signedIn: Boolean(account),
      });
      if (!account) return ctx.json(200, { errno: 110, errmsg: "用户未登录", data: null });
      const name = shownName(account);
      const avatar = shownAvatar(account);
      ctx.json(200, {
        errno: 0,
        errmsg: "",
        data: { user: { uk: "marventoTesterUk", ...(name ? { displayname: name } : {}), ...(avatar ? { avatar } : {}) } },
      });
    },
  },
  {
    host: BACK_OFFICE,
    method: "GET",
    path: "/pcui/article/cateusercms",
    handle: (req, res, ctx) => {
      ctx.record("categories", {});
      ctx.json(200, { errno: 0, errmsg: "", data: CATEGORIES });
    },
  },
];
