// The Zhihu profile API the backend's profile lookup and quick validation call: GET
// /api/v4/me on the main site, answered from the session that the z_c0 cookie names (see
// signin.mjs). A request without a session gets 401, as the platform answers a refused one.
// Records: "profile" {cookie, signedIn}.

import { shownAvatar, shownName } from "../support/sessions.mjs";
import { MAIN, zhihuAccount } from "./signin.mjs";

export const routes = [
  {
    host: MAIN,
    method: "GET",
    path: "/api/v4/me",
    handle: (req, res, ctx) => {
      const account = zhihuAccount(ctx);
      ctx.record("profile", { cookie: req.headers.cookie ?? null, signedIn: Boolean(account) });
      if (!account) {
        return ctx.json(401, { error: { code: 100, name: "AuthenticationInvalidRequest", message: "请求参数异常，请升级客户端后重试" } });
      }
      const name = shownName(account);
      const avatar = shownAvatar(account);
      ctx.json(200, {
        id: "5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c",
        url_token: name ? "marvento-tester" : "",
        name: name ?? "",
        avatar_url: avatar ?? "",
        avatar_url_template: avatar ? avatar.replace("_l.jpg", "_{size}.jpg") : "",
        headline: "",
        type: "people",
      });
    },
  },
];
