// The main site's single-page app: the sign-in view and the home view, switched in place.
(() => {
  const boot = window.__ZH_BOOT__ || { view: "signin", markerDelayMs: 900, next: "/" };
  const root = document.getElementById("root");
  const h = (html) => {
    root.innerHTML = html;
  };
  const esc = (text) =>
    String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

  function renderSignin(message) {
    document.title = "知乎 - 有问题，就会有答案";
    h(`
      <main class="SignFlowHomepage">
        <div class="SignFlowHomepage-logo"><img class="ZhihuLogo" src="/static/logo.svg" alt="知乎" width="140" height="64"></div>
        <div class="SignContainer-content">
          <div class="SignFlow-tabs"><div class="SignFlow-tab SignFlow-tab--active">验证码登录</div><div class="SignFlow-tab">密码登录</div></div>
          <form class="SignFlow" novalidate>
            <p class="SignFlow-hint">登录知乎，发现更大的世界。未注册手机验证后自动登录。</p>
            <input class="SignFlow-accountInput" name="username" placeholder="手机号" value="13800000000">
            <input class="SignFlow-smsInput" name="digits" placeholder="输入 6 位短信验证码" value="000000">
            <p class="SignFlow-error" role="alert">${esc(message || "")}</p>
            <button type="submit" class="Button SignFlow-submitButton Button--primary">登录/注册</button>
          </form>
          <div class="SignFlow-socialLogin">其他方式：手机号验证码登录 · 社交帐号登录</div>
        </div>
      </main>`);
    const form = root.querySelector("form");
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      void signIn(form.username.value, null);
    });
  }

  function renderCaptcha(username) {
    const overlay = document.createElement("div");
    overlay.className = "Modal-wrapper Captcha";
    overlay.innerHTML = `
      <div class="Modal" role="dialog">
        <h2 class="Captcha-title">安全验证</h2>
        <p>请完成下方验证后继续操作</p>
        <button type="button" class="Button Captcha-verify">完成验证</button>
      </div>`;
    document.body.appendChild(overlay);
    overlay.querySelector(".Captcha-verify").addEventListener("click", () => {
      overlay.remove();
      void signIn(username, "passed");
    });
  }

  async function signIn(username, captcha) {
    const query = new URLSearchParams(window.location.search).get("next");
    const response = await fetch(`/api/v3/oauth/sign_in${query ? `?next=${encodeURIComponent(query)}` : ""}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ username, captcha }),
    });
    const answer = await response.json();
    if (response.status === 403 && answer.error && answer.error.need_captcha) {
      renderCaptcha(username);
      return;
    }
    if (!response.ok) {
      renderSignin(answer.error ? answer.error.message : "登录失败");
      return;
    }
    const target = new URL(answer.redirect, window.location.href);
    if (target.origin !== window.location.origin) {
      window.location.assign(target.href);
      return;
    }
    // Signed in: the app moves on without a page load, as the real one does.
    root.innerHTML = '<div class="App-loading">加载中…</div>';
    window.history.pushState({}, "", target.pathname + target.search);
    void renderRoute();
  }

  async function renderHome() {
    document.title = "首页 - 知乎";
    const response = await fetch("/api/v4/me", { credentials: "include" });
    if (!response.ok) {
      window.location.replace("/signin?next=%2F");
      return;
    }
    const me = await response.json();
    await new Promise((resolve) => setTimeout(resolve, boot.markerDelayMs));
    const avatar = me.avatar_url
      ? `<img class="Avatar AppHeader-profileAvatar" src="${esc(me.avatar_url)}" alt="点击打开${esc(me.name)}的主页" width="30" height="30">`
      : "";
    h(`
      <header class="AppHeader">
        <a class="AppHeader-logo" href="/" title="知乎"><img class="ZhihuLogo" src="/static/logo.svg" alt="知乎" width="64" height="30"></a>
        <nav class="AppHeader-Tabs"><a href="/">首页</a><a href="/xen/vip-web">会员</a><a href="/explore">发现</a><a href="/question/waiting">等你来答</a></nav>
        <div class="AppHeader-userInfo">
          <button class="Button AppHeader-askButton" type="button">提问</button>
          <button class="Button AppHeader-notifications" type="button">消息</button>
          <button class="Button AppHeader-profileEntry" type="button">${avatar}</button>
        </div>
      </header>
      <main class="Topstory">
        <div class="Card TopstoryItem">
          <div class="AuthorInfo"><img class="Avatar AuthorInfo-avatar" src="/static/author-2.svg" width="24" height="24" alt="推荐作者"><a class="UserLink-link" title="推荐作者甲">推荐作者甲</a></div>
          <h2 class="ContentItem-title">如何写一篇好文章？</h2>
        </div>
        <aside class="GlobalSideBar"><a href="https://zhuanlan.zhihu.com/write">写文章</a> · 创作中心 · 我的收藏</aside>
      </main>`);
  }

  async function renderRoute() {
    if (window.location.pathname === "/signin") renderSignin();
    else await renderHome();
  }

  window.addEventListener("popstate", () => void renderRoute());
  if (boot.view === "signin") renderSignin();
  else void renderHome();
})();
