// The Baidu sign-in page: rendered after a moment; the sign-in button posts the form and goes
// on to the target address, an SMS check first when the platform asks for one.
(() => {
  const boot = window.__PASS_LOGIN__ || { target: "https://baijiahao.baidu.com/builder/rc/home" };
  const root = document.getElementById("passport-root");

  function render(message) {
    root.innerHTML = `
      <div class="pass-box">
        <div class="pass-tabs"><span class="pass-tab active">账号密码登录</span><span class="pass-tab">短信登录</span><span class="pass-tab">扫码登录</span></div>
        <form class="pass-form" novalidate>
          <input name="account" placeholder="手机号/用户名/邮箱" value="marvento_tester">
          <input name="password" type="password" placeholder="密码" value="secret">
          <p class="pass-error" role="alert">${message || ""}</p>
          <button type="submit" class="pass-button-submit">登录</button>
        </form>
        <p class="pass-footer"><a href="#reg">立即注册</a></p>
      </div>`;
    root.querySelector("form").addEventListener("submit", (event) => {
      event.preventDefault();
      void signIn(root.querySelector("input[name=account]").value, null);
    });
  }

  function renderSms(account, message) {
    root.innerHTML = `
      <div class="pass-box pass-verify">
        <h2>安全验证</h2>
        <p>${message}</p>
        <input name="sms" placeholder="短信验证码" value="000000">
        <button type="button" class="pass-verify-submit">验证</button>
      </div>`;
    root.querySelector(".pass-verify-submit").addEventListener("click", () => void signIn(account, "passed"));
  }

  async function signIn(account, sms) {
    const response = await fetch("/v2/api/?login", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ account, sms, target: boot.target }),
    });
    const answer = await response.json();
    if (answer.errno === 400101) return renderSms(account, answer.msg);
    if (answer.errno !== 0) return render(answer.msg || "登录失败");
    window.location.assign(answer.target);
  }

  setTimeout(() => render(), 150);
})();
