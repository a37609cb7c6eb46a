// The creator pages: the account and the navigation show up late, as the real back office
// renders them after its own requests. Moving between pages uses history.pushState.
(() => {
  const user = window.__BJH_USER__ || {};
  const app = document.getElementById("app");
  const esc = (text) =>
    String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
  const pages = {
    "/builder/rc/home": "作者中心",
    "/builder/rc/content": "内容管理",
    "/builder/rc/income": "我的收益",
    "/builder/rc/settings": "账号设置",
  };

  function content(path) {
    return `<section class="page-content"><h2>${pages[path] || "作者中心"}</h2>
      <img class="activity-banner" src="/static/signin/banner.png" width="600" height="120" alt="活动">
      <p>今日推荐：优质创作者扶持计划。</p></section>`;
  }

  function render() {
    app.innerHTML = `
      <header class="bjh-header">
        <a class="bjh-brand" href="/builder/rc/home" title="百家号"><img class="bjh-logo" src="/static/signin/logo.svg" alt="百家号" width="110" height="32"></a>
        <div class="user-info">
          <span class="avatar-box">${user.avatar ? `<img class="user-avatar" src="${esc(user.avatar)}" width="36" height="36">` : ""}</span>
          ${user.name ? `<span class="user-name">${esc(user.name)}</span>` : ""}
        </div>
        <a class="logout" href="#logout">退出登录</a>
      </header>
      <nav class="bjh-nav">${Object.entries(pages)
        .map(([path, label]) => `<a href="${path}" data-path="${path}">${label}</a>`)
        .join("")}<a href="/builder/rc/edit?type=news">发布内容</a></nav>
      <main id="page">${content(window.location.pathname)}</main>`;
    for (const link of app.querySelectorAll("nav a[data-path]")) {
      link.addEventListener("click", (event) => {
        event.preventDefault();
        window.history.pushState({}, "", link.dataset.path);
        app.querySelector("#page").innerHTML = content(link.dataset.path);
      });
    }
  }

  // No delay: rendered before the document has loaded, like a server-rendered page.
  const delay = user.markerDelayMs ?? 900;
  if (delay <= 0) render();
  else setTimeout(render, delay);
})();
