/*
 * Stands between the HTTP server and the API, and decides which requests are answered. route
 * checks the Host header and the body size for all requests; paths under /api/ must then also pass
 * the origin and token checks before WebApi sees them, while other paths get the built-in page
 * files without a token. Opening the page with a token in the query logs the browser in by cookie.
 * handle adds the same protective headers to whatever comes out, refusals included.
 */
#include "web/web_service.h"

#include "web/json_body.h"
#include "web/web_page.h"

namespace skarvion::web {

namespace {

// A year: the browser stays logged in across restarts of the node and of itself.
constexpr int kCookieSeconds = 365 * 24 * 3600;

// Starts from nothing allowed and admits the node's own scripts, styles and connections. Inline
// scripts and styles do not run under it, so page files must keep them in files of their own.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

constexpr const char* kWrongTokenPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Skarvion</title></head><body>"
    "<p>The token in this address is not this node's. Open the address that the node printed "
    "when it started (or the one in the token file of its profile).</p>"
    "<p><a href=\"/\">Back to the node</a></p></body></html>";

}  // namespace

WebService::WebService(WebApi& api, HostRules rules, const AccessToken& token)
    : api_(api),
      rules_(std::move(rules)),
      token_(token),
      cookieName_(tokenCookieName(rules_.port)) {}

// Both change together, since the cookie's name is made from the port. Browsers do not separate
// cookies by port, so the name has to keep nodes on one host apart.
void WebService::setPort(uint16_t port) {
    rules_.port = port;
    cookieName_ = tokenCookieName(port);
}

HttpResponse WebService::handle(const HttpRequest& request) {
    HttpResponse response = route(request);
    addSafetyHeaders(response);
    return response;
}

// The Host check comes first so that it covers the page and the login too; a foreign name that
// merely resolves to this machine is refused.
HttpResponse WebService::route(const HttpRequest& request) {
    const std::string* host = request.header("host");
    if (!host || !hostAllowed(*host, rules_, request.localAddress)) {
        return jsonError(403,
                         "this node answers only to its own address, localhost or the "
                         "machine's name in the Host header");
    }
    if (request.body.size() > kMaxBodyBytes) {
        return jsonError(413, "the request body is longer than 64 KiB");
    }
    if (!request.path.starts_with("/api/")) return page(request);
    // A browser may attach the cookie by itself, so a matching token alone does not show that the
    // call came from the node's own page.
    if (!sameOrigin(request)) return jsonError(403, "calls from other sites are not answered");
    if (!token_.matches(offeredToken(request, cookieName_))) {
        HttpResponse refused = jsonError(
            401,
            "this call needs the node's token (Authorization: Bearer TOKEN, or the cookie "
            "that the address printed at start leaves)");
        refused.addHeader("WWW-Authenticate", "Bearer");
        return refused;
    }
    return api_.handle(request);
}

HttpResponse WebService::page(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse refused = jsonError(405, "the page is read with GET");
        refused.addHeader("Allow", "GET");
        return refused;
    }
    if (request.path == "/") {
        // The token is looked for at "/" only; elsewhere a "token" in the query has no effect.
        if (const std::string* offered = request.queryValue("token")) return login(*offered);
    }
    const PageAsset* asset = findPageAsset(request.path);
    if (!asset) return jsonError(404, "no such page");
    HttpResponse response;
    response.contentType = std::string(asset->contentType);
    response.body = std::string(asset->body);
    return response;
}

// A wrong token answers 401 and leaves a cookie from an earlier login untouched.
HttpResponse WebService::login(const std::string& offered) {
    HttpResponse response;
    if (!token_.matches(offered)) {
        response.status = 401;
        response.contentType = "text/html; charset=utf-8";
        response.body = kWrongTokenPage;
        return response;
    }
    // The token leaves the address bar at once; from now on the cookie carries it.
    response.status = 303;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "Logged in.\n";
    response.addHeader("Location", "/");
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps it out of requests started
    // by other sites.
    response.addHeader("Set-Cookie", cookieName_ + "=" + token_.text() +
                                         "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                         std::to_string(kCookieSeconds));
    return response;
}

void WebService::addSafetyHeaders(HttpResponse& response) const {
    response.addHeader("X-Content-Type-Options", "nosniff");
    response.addHeader("X-Frame-Options", "DENY");
    response.addHeader("Referrer-Policy", "no-referrer");
    response.addHeader("Cross-Origin-Resource-Policy", "same-origin");
    // Answers carry live figures, and the login answer carries the token in its cookie, so no
    // cache may keep them.
    response.addHeader("Cache-Control", "no-store");
    response.addHeader("Content-Security-Policy", kPolicy);
}

}  // namespace skarvion::web
