/*
 * Puts an IRig behind an HTTP server. start sets the limits, registers the routes and binds, then
 * starts the feed and the listening thread; stop ends the feed, the server and the thread in that
 * order. A request first passes the pre-routing handler, which checks host, origin and token, and
 * reaches a route if it is left unhandled there. The state and the picture capture the rig anew,
 * while an action goes to the rig's act and then notifies the feed that supplies the event
 * streams.
 */
#include "hostsim/web/web_server.h"

#include <httplib.h>

#include <utility>

#include "hostsim/svg_snapshot.h"
#include "hostsim/web/access_token.h"
#include "hostsim/web/web_assets.h"

namespace sdk::hostsim::web {
namespace {

// Only the server's own page, scripts and event stream; the devices'
// picture brings its own style element.
const char* const kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'";

// The longest one call waits for an event, and so about how often a quiet stream sends its idle
// line.
constexpr int kEventWaitMs = 1000;

void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

// What the page needs before it has read its token from its address.
bool isPageFile(const std::string& path) {
    return path == "/" || path == "/rig.css" || path == "/rig.js";
}

// The header, or on a read the query parameter: the event stream's only way.
std::string givenToken(const httplib::Request& req) {
    // A header that is present settles it: even if its value is wrong, the query is not tried.
    if (req.has_header(kTokenHeader))
        return req.get_header_value(kTokenHeader);
    if (req.method == "GET" || req.method == "HEAD")
        return req.get_param_value(kTokenParameter);
    return {};
}

// The handler keeps a reference to `asset`, which must live as long as the server; the ones passed
// in are namespace-scope constants.
void serveAsset(httplib::Server& server, const char* path, const WebAsset& asset) {
    server.Get(path, [&asset](const httplib::Request&, httplib::Response& res) {
        res.set_content(asset.data, asset.size, asset.contentType);
    });
}

}  // namespace

// Both this object and the feed's callback hold a reference to `rig`, so it must outlive the
// server.
WebServer::WebServer(IRig& rig, std::string token)
    : rig_(rig),
      token_(std::move(token)),
      feed_([&rig] { return rig.capture(); }),
      server_(new httplib::Server) {}

// The listening thread has to be joined before its member is destroyed, since destroying a
// joinable std::thread ends the program.
WebServer::~WebServer() {
    stop();
}

// Useful after start has succeeded; until then the port in it is 0.
std::string WebServer::url() const {
    return "http://" + address_.host + ":" + std::to_string(port_) + "/?" + kTokenParameter + "=" +
           token_;
}

bool WebServer::start(const WebAddress& address, std::string& error) {
    address_ = address;
    // An open event stream occupies one of these threads for as long as it lasts, so streams and
    // ordinary requests share the number.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server_->set_payload_max_length(kMaxRequestBody);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_keep_alive_timeout(5);
    route();
    // The library returns a port number or -1 for a free port but a bool for a given one; mapping
    // the bool to -1 lets one test below cover both.
    if (address.port == 0) {
        port_ = server_->bind_to_any_port(address.host);
    } else {
        port_ = server_->bind_to_port(address.host, address.port) ? address.port : -1;
    }
    if (port_ <= 0) {
        error = "cannot listen on " + address.host + ":" + std::to_string(address.port);
        port_ = 0;
        return false;
    }
    // Binding is already done here, so port() and url() are right as soon as start returns, even
    // if the thread has yet to accept its first connection.
    feed_.start();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void WebServer::stop() {
    // The feed first: event streams waiting on it end, so the server's
    // threads are free to be joined.
    feed_.stop();
    // Not joinable after a failed start or an earlier stop, so the destructor may call this again.
    if (thread_.joinable()) {
        // Makes listen_after_bind return; without it the join would wait for good.
        server_->stop();
        thread_.join();
    }
}

void WebServer::route() {
    httplib::Server& server = *server_;
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Set before the checks, so refusals carry these headers too.
        res.set_header("Content-Security-Policy", kContentPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        // The page's address holds the token.
        res.set_header("Referrer-Policy", "no-referrer");
        const std::string host = req.get_header_value("Host");
        if (!hostAllowed(host, address_.host, port_)) {
            refuse(res, 403, "this server answers to its own address only");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Reads skip the origin check and depend on the host and token checks alone.
        if (req.method != "GET" && req.method != "HEAD" &&
            !changeAllowed(req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site"),
                           host)) {
            refuse(res, 403, "changes are taken from this server's own page only");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A browser fetches the page's style and script without the token, so those paths are let
        // through.
        if (!isPageFile(req.path) && !tokenMatches(givenToken(req), token_)) {
            refuse(res, 403,
                   "no access token, or a wrong one: open the address the simulator printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // An exception from a handler is answered with a fixed text; its own message is not sent.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    std::exception_ptr) { refuse(res, 500, "internal error"); });

    serveAsset(server, "/", kIndexHtml);
    serveAsset(server, "/rig.css", kRigCss);
    serveAsset(server, "/rig.js", kRigJs);
    server.Get("/devices.svg", [this](const httplib::Request&, httplib::Response& res) {
        SvgExtras extras;
        extras.withoutDeclaration = true;
        res.set_content(svgSnapshot(rig_.capture().devices, extras), "image/svg+xml");
    });
    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(stateJson(rig_.capture()), "application/json");
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<EventSubscriber> subscriber = feed_.subscribe();
        if (!subscriber) {
            refuse(res, 503, "too many event streams");
            return;
        }
        // The library calls the provider again and again; each call writes one event or an idle
        // line, and returning false ends the stream. Both callbacks share ownership of the
        // subscriber, keeping it alive until the response is over, when the second one
        // unsubscribes it.
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, subscriber](size_t, httplib::DataSink& sink) {
                std::string event;
                // False means that nothing came in time or that the feed has stopped, and
                // stopped() tells which. The idle text starts with a colon, which marks a comment
                // in an event stream, so the page's script gets no event from it.
                if (!feed_.next(*subscriber, kEventWaitMs, event)) {
                    if (feed_.stopped())
                        return false;
                    // Finds a reader that has gone, and keeps proxies from
                    // closing a quiet stream.
                    event = ": idle\n\n";
                }
                return sink.is_writable() && sink.write(event.data(), event.size());
            },
            [this, subscriber](bool) { feed_.unsubscribe(subscriber); });
    });
    // Takes names of 1 to 16 lowercase letters; whether such an action exists is left to the rig.
    server.Post(R"(/api/([a-z]{1,16}))",
                [this](const httplib::Request& req, httplib::Response& res) {
                    // The library gathers query and form fields in the same map, so a name given
                    // in both arrives twice.
                    ActionParams params(req.params.begin(), req.params.end());
                    std::string report;
                    switch (rig_.act(req.matches[1], params, report)) {
                        case ActionStatus::Done:
                            res.set_content(report, "text/plain; charset=utf-8");
                            break;
                        case ActionStatus::Refused:
                            refuse(res, 400, report);
                            break;
                        case ActionStatus::Unsupported:
                            refuse(res, 409, report);
                            break;
                    }
                    // Reached after a refusal as well, not just when the action was done.
                    feed_.changed();
                });
}

}  // namespace sdk::hostsim::web
