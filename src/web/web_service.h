#pragma once

#include "web/access_token.h"
#include "web/http_message.h"
#include "web/request_checks.h"
#include "web/web_api.h"

namespace skarvion::web {

// Every request the web interface answers, before and around the API: the Host check for
// all of them, the page and its files, the login by the token in the address (which leaves a
// cookie), and for the API the origin and token checks. Every answer carries the headers that
// keep other sites from framing, sniffing or reading it.
class WebService {
public:
    WebService(WebApi& api, HostRules rules, const AccessToken& token);

    HttpResponse handle(const HttpRequest& request);

    const HostRules& rules() const { return rules_; }
    // The port the server listens on, once it is known (a port of 0 asked for any).
    void setPort(uint16_t port);
    const std::string& cookieName() const { return cookieName_; }

private:
    HttpResponse route(const HttpRequest& request);
    HttpResponse page(const HttpRequest& request);
    HttpResponse login(const std::string& offered);
    void addSafetyHeaders(HttpResponse& response) const;

    WebApi& api_;
    HostRules rules_;
    const AccessToken& token_;
    std::string cookieName_;
};

}  // namespace skarvion::web
