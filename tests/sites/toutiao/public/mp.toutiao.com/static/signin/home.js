// The creator pages: one app for every /profile_v4 path, moving between them with
// history.pushState. The navigation and the account's name and avatar show up late.
(() => {
  const state = window.__INITIAL_STATE__ || {};
  const user = state.user || {};
  const media = state.media || {};
  const app = document.getElementById("app");
  const esc = (text) =>
    String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
  const pages = {
    "/profile_v4/index": "创作首页",
    "/profile_v4/manage/content/all": "内容管理",
    "/profile_v4/manage/works": "作品管理",
    "/profile_v4/personal/info": "账号详情",
  };

  function content(path) {
    const title = pages[path] || "创作首页";
    return `<section class="page-content"><h2>${title}</h2><p>欢迎回来，今天也要好好创作。</p>
      <div class="recommend"><img class="recommend-cover" src="/static/signin/recommend.png" width="320" height="90" alt="活动">
      <div class="event-card"><img class="event-cover" src="/static/signin/recommend.png" width="40" height="40" alt="">
      <span class="event-title">创作者活动</span></div></div></section>`;
  }

  function render() {
    const name = media.name || user.screen_name || "";
    const avatar = media.avatar_url || user.avatar_url || "";
    app.innerHTML = `
      <header class="layout-header">
        <a class="header-logo" href="/profile_v4/index" title="头条号"><img src="/static/signin/logo.svg" alt="头条号" width="96" height="28"></a>
        <div class="user-account">
          <span class="avatar-wrap">${avatar ? `<img class="user-avatar" src="${esc(avatar)}" width="32" height="32" alt="">` : ""}</span>
          ${name ? `<span class="user-name-text">${esc(name)}</span>` : ""}
        </div>
        <a class="logout" href="#logout">退出登录</a>
      </header>
      <nav class="layout-nav">${Object.entries(pages)
        .map(([path, label]) => `<a href="${path}" data-path="${path}">${label}</a>`)
        .join("")}<a href="/profile_v4/graphic/publish">发布文章</a><a href="#settings">功能设置</a></nav>
      <main id="page">${content(window.location.pathname)}</main>`;
    for (const link of app.querySelectorAll("nav a[data-path]")) {
      link.addEventListener("click", (event) => {
        event.preventDefault();
        window.history.pushState({}, "", link.dataset.path);
        app.querySelector("#page").innerHTML = content(link.dataset.path);
      });
    }
  }

  window.addEventListener("popstate", () => {
    const page = app.querySelector("#page");
    if (page) page.innerHTML = content(window.location.pathname);
  });
  // No delay: rendered before the document has loaded, like a server-rendered page.
  const delay = state.markerDelayMs ?? 900;
  if (delay <= 0) render();
  else setTimeout(render, delay);
})();
