// The sign-in page: rendered after a moment, as the real one is; the sign-in button posts the
// form and goes on to the target path, an SMS check first when the platform asks for one.
(() => {
  const boot = window.__TT_LOGIN__ || { redirect: "/profile_v4/index" };
  const root = document.getElementById("login-root");

  function render(message) {
    root.innerHTML = `
      <div class="login-box">
        <img class="login-logo" src="/static/signin/logo.svg" alt="头条号" width="96" height="28">
        <h1 class="login-title">登录头条号</h1>
        <div class="login-tabs"><span class="tab active">手机号登录</span><span class="tab">账密登录</span><span class="tab">扫码登录</span></div>
        <form class="login-form" novalidate>
          <input name="account" placeholder="手机号" value="13900000000">
          <input name="code" placeholder="验证码登录：请输入验证码" value="1234">
          <p class="login-error" role="alert">${message || ""}</p>
          <button type="submit" class="login-submit">登录</button>
        </form>
        <p class="login-footer">还没有账号？<a href="#register">立即注册</a></p>
      </div>`;
    root.querySelector("form").addEventListener("submit", (event) => {
      event.preventDefault();
      void signIn(root.querySelector("input[name=account]").value, null);
    });
  }

  function renderSms(account, description) {
    root.innerHTML = `
      <div class="login-box sms-check">
        <h1 class="login-title">安全验证</h1>
        <p>${description}</p>
        <input name="sms" placeholder="短信验证码" value="000000">
        <button type="button" class="sms-submit">验证</button>
      </div>`;
    root.querySelector(".sms-submit").addEventListener("click", () => void signIn(account, "passed"));
  }

  async function signIn(account, sms) {
    const response = await fetch("/passport/web/login/", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ account, sms, redirect: boot.redirect }),
    });
    const answer = await response.json();
    if (answer.error_code === 1105) return renderSms(account, answer.description);
    if (answer.error_code !== 0) return render(answer.description || "登录失败");
    window.location.assign(answer.data.redirect);
  }

  setTimeout(() => render(), 150);
})();
