(() => {
  // The Toutiao sign-in window's script: what tells a Toutiao page apart; the program writes the
  // hosts from its platform table and the shared sign-in flow into it.
  const COMMAND = "validate_toutiao_login_status";
  const ALLOWED_HOSTS = __MARVENTO_ALLOWED_HOSTS__;
  const CREATOR_HOST = __MARVENTO_SUCCESS_HOST__;
  const SUCCESS_URL = `https://${CREATOR_HOST}/profile_v4/index`;
  const BUTTON_ID = "__marvento_tt_sync_button__";
  const BUTTON_BACKGROUND = "#111827";
  const BUTTON_SHADOW = "0 16px 36px rgba(15, 23, 42, 0.24)";
  const BUTTON_TEXT = "登录完成后进入头条号首页会自动同步，未触发可点此";
  const AUTO_OFF_SUCCESS_TEXT = "登录完成后进入头条号首页会自动同步";
  const MANUAL_OFF_SUCCESS_ALERT = "还没有打开头条号创作首页，请先完成登录并进入首页。";
  const WAITING_TEXT = "检测到创作页，正在校验账号…";
  const FAILURE_WARNING = "[Marvento] Toutiao login validation failed";
  const loginSurfaceMarkers = ["手机号登录", "验证码登录", "扫码登录", "账密登录", "登录头条号", "立即注册"];
  const genericAccountNames = [
    "创作首页",
    "内容管理",
    "发布文章",
    "发布图文",
    "作品管理",
    "账号详情",
    "功能设置",
    "退出登录",
    "草稿箱",
    "头条号",
    "今日头条",
  ];

  function isSuccessPage() {
    const { hostname, pathname } = window.location;
    return hostname === CREATOR_HOST && (pathname === "/profile_v4/index" || pathname === "/profile_v4/index/");
  }

  function looksLikeLoginSurface() {
    if (window.location.pathname.includes("/auth/page/login")) {
      return true;
    }
    const text = renderedText();
    return loginSurfaceMarkers.some((marker) => text.includes(marker));
  }

  // The sign-in lands on the bare profile address; only the creator home is judged.
  function maybeRedirectToSuccessPage() {
    if (window.location.hostname !== CREATOR_HOST || window.__MARVENTO_TT_REDIRECTING__ || window.__MARVENTO_TT_DONE__) {
      return;
    }
    const { pathname } = window.location;
    if (pathname === "/profile_v4" || pathname === "/profile_v4/") {
      window.__MARVENTO_TT_REDIRECTING__ = true;
      window.location.replace(SUCCESS_URL);
    }
  }

  __MARVENTO_SIGN_IN_FLOW__;
})();
