(() => {
  // The Zhihu sign-in window's script: what tells a Zhihu page apart; the program writes the
  // hosts from its platform table and the shared sign-in flow into it.
  const COMMAND = "validate_zhihu_login_status";
  const ALLOWED_HOSTS = __MARVENTO_ALLOWED_HOSTS__;
  const COLUMN_HOST = __MARVENTO_SUCCESS_HOST__;
  const SUCCESS_URL = `https://${COLUMN_HOST}/write`;
  const BUTTON_ID = "__marvento_zh_sync_button__";
  const BUTTON_BACKGROUND = "#1d4ed8";
  const BUTTON_SHADOW = "0 16px 36px rgba(29, 78, 216, 0.24)";
  const BUTTON_TEXT = "登录完成后进入知乎写文章页会自动同步，未触发可点此";
  const AUTO_OFF_SUCCESS_TEXT = "登录完成后进入知乎写文章页会自动同步";
  const MANUAL_OFF_SUCCESS_ALERT = "还没有打开知乎专栏写文章页，请先完成登录并进入写作页。";
  const WAITING_TEXT = "检测到知乎写作页，正在校验账号…";
  const FAILURE_WARNING = "[Marvento] Zhihu login validation failed";
  const loginSurfaceMarkers = ["登录知乎", "登录 / 注册", "手机号验证码登录", "安全验证", "need_login"];
  const signedInPageMarkers = ["提问", "消息", "我的", "创作中心", "写文章", "专栏", "首页"];
  const genericAccountNames = ["知乎", "知乎专栏", "写文章", "创作中心", "我的内容", "发布文章", "草稿箱", "保存草稿"];

  function isSuccessPage() {
    const { hostname, pathname } = window.location;
    return hostname === COLUMN_HOST && (pathname === "/write" || pathname === "/write/");
  }

  function looksLikeLoginSurface() {
    const { pathname, search } = window.location;
    if (pathname === "/signin" || pathname.startsWith("/account/unhuman") || search.includes("need_login=true")) {
      return true;
    }
    const text = renderedText();
    return loginSurfaceMarkers.some((marker) => text.includes(marker));
  }

  function maybeRedirectToSuccessPage() {
    if (!isAllowedHost() || window.__MARVENTO_ZH_REDIRECTING__ || window.__MARVENTO_ZH_DONE__) {
      return;
    }
    if (isSuccessPage() || looksLikeLoginSurface()) {
      return;
    }
    const text = renderedText();
    if (window.location.hostname === COLUMN_HOST || signedInPageMarkers.some((marker) => text.includes(marker))) {
      window.__MARVENTO_ZH_REDIRECTING__ = true;
      window.location.replace(SUCCESS_URL);
    }
  }

  __MARVENTO_SIGN_IN_FLOW__;
})();
