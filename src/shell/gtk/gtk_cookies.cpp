// Cookies and website data of a window's web data store.

#include "shell/gtk/gtk_shell_impl.hpp"

namespace marvento {

namespace {

// Reads, writes and deletes the cookies of a window's network session and clears its website data,
// translating between SoupCookie and WebCookie. Each operation starts from the window, wraps its
// done callback with holding_store and starts an asynchronous WebKit call; the completion reports
// the result through done. Listing and deleting share list_soup_cookies, as a delete needs the
// stored objects themselves. State for a C callback lives on the heap and is freed by the
// completion that ends the work.
WebCookie from_soup(SoupCookie* cookie) {
  WebCookie result;
  result.name = soup_cookie_get_name(cookie);
  result.value = soup_cookie_get_value(cookie);
  if (const char* domain = soup_cookie_get_domain(cookie)) result.domain = domain;
  if (const char* path = soup_cookie_get_path(cookie)) result.path = path;
  result.secure = soup_cookie_get_secure(cookie) != FALSE;
  result.http_only = soup_cookie_get_http_only(cookie) != FALSE;
  // A session cookie has no expiry date, so expires stays unset for it.
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) result.expires = g_date_time_to_unix(expires);
  switch (soup_cookie_get_same_site_policy(cookie)) {
    case SOUP_SAME_SITE_POLICY_STRICT:
      result.same_site = "Strict";
      break;
    case SOUP_SAME_SITE_POLICY_LAX:
      result.same_site = "Lax";
      break;
    case SOUP_SAME_SITE_POLICY_NONE:
      result.same_site = "None";
      break;
  }
  return result;
}

// Lists the store's cookies; the SoupCookie pointers live until `use` returns.
void list_soup_cookies(WebKitCookieManager* manager, std::function<void(Result<GList*>)> use) {
  // The C callback carries a single pointer, so the function is boxed here and owned again by the
  // unique_ptr in the completion, which frees it on failure too.
  auto* state = new std::function<void(Result<GList*>)>(std::move(use));
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<GList*>)>> use(static_cast<std::function<void(Result<GList*>)>*>(data));
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        if (error) {
          (*use)(fail(error_text(error)));
          return;
        }
        (*use)(cookies);
        // Frees the list and its cookies together, so `use` must copy whatever it wants to keep.
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
      },
      state);
}

// Name, domain and path identify a cookie; its value and flags play no part. The domain is
// compared as plain text, so ".example.com" and "example.com" differ, and a cookie given without a
// path stands for "/".
bool same_cookie(SoupCookie* stored, const WebCookie& cookie) {
  const char* domain = soup_cookie_get_domain(stored);
  const char* path = soup_cookie_get_path(stored);
  return cookie.name == soup_cookie_get_name(stored) &&
         cookie.domain.value_or("") == (domain ? domain : "") && cookie.path.value_or("/") == (path ? path : "/");
}

}  // namespace

Result<std::vector<WebCookie>> GtkShell::cookies(std::string_view label) {
  return impl_->with_window<std::vector<WebCookie>>(label, [](GtkWin& w, Done<std::vector<WebCookie>> done) {
    done = w.impl->holding_store(w, std::move(done));
    list_soup_cookies(webkit_network_session_get_cookie_manager(w.session), [done](Result<GList*> listed) {
      if (!listed) {
        done(fail(listed.error()));
        return;
      }
      std::vector<WebCookie> result;
      // from_soup copies the strings, so the result stays valid after the list is freed.
      for (GList* item = *listed; item; item = item->next) result.push_back(from_soup(static_cast<SoupCookie*>(item->data)));
      done(std::move(result));
    });
  });
}

Result<void> GtkShell::set_cookie(std::string_view label, const WebCookie& cookie) {
  return impl_->with_window<void>(label, [cookie](GtkWin& w, Done<void> done) {
    done = w.impl->holding_store(w, std::move(done));
    std::optional<std::string> domain = cookie.domain;
    // Without a domain the cookie goes to the host of the last committed page, not of one still
    // loading. A blank window has no host to offer, and the call fails.
    if (!domain) domain = url::host_name(w.committed);
    if (!domain) {
      done(fail("A cookie without a domain needs a web page in the window."));
      return;
    }
    // A max age of -1 makes a session cookie; an expiry date, if given, is set below.
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), domain->c_str(),
                                       cookie.path.value_or("/").c_str(), -1);
    if (cookie.secure.value_or(false)) soup_cookie_set_secure(soup, TRUE);
    if (cookie.http_only.value_or(false)) soup_cookie_set_http_only(soup, TRUE);
    if (cookie.expires) {
      GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
      soup_cookie_set_expires(soup, expires);
      g_date_time_unref(expires);
    }
    // Matched by exact spelling: another value, such as "lax", leaves the policy soup_cookie_new
    // chose.
    if (cookie.same_site) {
      if (*cookie.same_site == "Strict") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT);
      if (*cookie.same_site == "Lax") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX);
      if (*cookie.same_site == "None") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
    }
    auto* state = new Done<void>(std::move(done));
    webkit_cookie_manager_add_cookie(
        webkit_network_session_get_cookie_manager(w.session), soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done<void>> done(static_cast<Done<void>*>(data));
          GError* error = nullptr;
          if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
            (*done)({});
          } else {
            (*done)(fail(error_text(error)));
          }
        },
        state);
    // The add may still be under way, but WebKit has taken its own copy of the cookie by the time
    // the call returns.
    soup_cookie_free(soup);
  });
}

Result<void> GtkShell::delete_cookie(std::string_view label, const WebCookie& cookie) {
  // The store deletes only an exact match of what it holds, so the cookie is looked up first
  // and the stored object itself is deleted.
  return impl_->with_window<void>(label, [cookie](GtkWin& w, Done<void> done) {
    done = w.impl->holding_store(w, std::move(done));
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(w.session);
    list_soup_cookies(manager, [manager, cookie, done](Result<GList*> listed) {
      if (!listed) {
        done(fail(listed.error()));
        return;
      }
      // Gathers the results of several deletes into one answer. It lives on the heap because the
      // deletes finish after the listing callback has returned, and it deletes itself with the
      // last of them.
      struct Pending {
        // Counts the deletes under way plus one for the loop that starts them. With two matches it
        // rises to 3, the loop's own finish_one takes it to 2, and the two completions bring it to
        // 0.
        int left = 1;
        std::optional<std::string> error;
        Done<void> done;
        void finish_one() {
          if (--left > 0) return;
          if (error) {
            done(fail(*error));
          } else {
            done({});
          }
          // Nothing may touch the object after this, so each caller makes finish_one its last use
          // of it.
          delete this;
        }
      };
      auto* pending = new Pending{1, std::nullopt, done};
      for (GList* item = *listed; item; item = item->next) {
        auto* stored = static_cast<SoupCookie*>(item->data);
        if (!same_cookie(stored, cookie)) continue;
        // Several stored cookies can match, and each match gets its own delete.
        ++pending->left;
        webkit_cookie_manager_delete_cookie(
            manager, stored, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* pending = static_cast<Pending*>(data);
              GError* error = nullptr;
              // A failed delete does not stop the others. If more than one fails, the error that
              // came last is reported.
              if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
                pending->error = error_text(error);
              pending->finish_one();
            },
            pending);
      }
      // Gives up the loop's own count. With no match this takes it from 1 to 0 at once, so
      // deleting a cookie that is not there succeeds.
      pending->finish_one();
    });
  });
}

Result<void> GtkShell::clear_browsing_data(std::string_view label) {
  return impl_->with_window<void>(label, [](GtkWin& w, Done<void> done) {
    done = w.impl->holding_store(w, std::move(done));
    auto* state = new Done<void>(std::move(done));
    // A timespan of 0 clears data of any age. This reaches the whole session, so other windows on
    // the same data store lose theirs too.
    webkit_website_data_manager_clear(
        webkit_network_session_get_website_data_manager(w.session), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done<void>> done(static_cast<Done<void>*>(data));
          GError* error = nullptr;
          if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
            (*done)({});
          } else {
            (*done)(fail(error_text(error)));
          }
        },
        state);
  });
}

}  // namespace marvento
