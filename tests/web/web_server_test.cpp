// The web rig's HTTP server in front of a real host, end to end: the page
// and its files, the state, the event stream, the actions reaching the
// host's clients, and what it refuses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../pipe/hostsim_test_client.h"
#include "hostsim/web/access_token.h"
#include "hostsim/web/web_server.h"
#include "support/hostsim_clients.h"

namespace sdk::hostsim::web {
namespace {

using sdk::hostsim::test::HostFixture;
using sdk::hostsim::test::request;
using sdk::hostsim::test::TestClient;

// 21 characters, so long enough for a given token. The wrong tokens further down are small changes
// to this one and have to follow it if it changes.
const char* const kToken = "0123456789abcdef-test";

// A client of the server that sends the token.
std::unique_ptr<httplib::Client> tokenClient(int port) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    // With a limit of five seconds, a server that does not answer fails the test instead of
    // hanging it.
    client->set_read_timeout(5, 0);
    // As a default header the token goes out with every request of this client, so tests using it
    // meet only the checks that come after the token.
    client->set_default_headers({{kTokenHeader, kToken}});
    return client;
}

class WebServerTest : public HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Connects the host to the page: each change of the host's state signals the server, which
        // passes it on to the open event streams.
        host.setStateObserver([this] { server.changed(); });
        std::string error;
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The port
        // really taken is read from server.port() afterwards.
        ASSERT_TRUE(server.start(WebAddress{"127.0.0.1", 0}, error)) << error;
        http = tokenClient(server.port());
    }
    void TearDown() override {
        http.reset();
        // The host first: its sessions' threads call the observer.
        host.stop();
        // Cleared before the server stops, because the observer calls into the server.
        host.setStateObserver({});
        server.stop();
    }
    // httplib encodes the parameters as a form body. The given headers join the client's default
    // ones, so the token is sent too.
    httplib::Result post(const std::string& path, const httplib::Params& params,
                         const httplib::Headers& headers = {}) {
        return http->Post(path.c_str(), headers, params);
    }
    // Returns a client that has subscribed to events and then listens, so nextNotification() can
    // be used on it. It is null if the connection failed, which callers check first.
    std::unique_ptr<TestClient> listening() {
        auto client = connect();
        if (client) {
            EXPECT_EQ(
                client->call(request("HexlumeSubscribeForEventsMethod")).get("errorCode").asInt(),
                0);
            client->listen();
        }
        return client;
    }

    // The order of these members matters: the gate needs the flag, the rig the gate and the server
    // the rig. They are destroyed in reverse, so the server goes before what it uses.
    std::atomic<bool> interrupted{false};
    CommandGate gate{host, interrupted};
    LiveRig rig{host, gate};
    WebServer server{rig, kToken};
    std::unique_ptr<httplib::Client> http;
};

TEST_F(WebServerTest, ServesThePageItsFilesAndTheDevicesPicture) {
    struct Case {
        const char* path;
        const char* type;
        const char* contains;
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "<script src=\"/rig.js\""},
        {"/rig.js", "text/javascript; charset=utf-8", "new EventSource('/events?token='"},
        {"/rig.css", "text/css; charset=utf-8", "#rig"},
        {"/devices.svg", "image/svg+xml", "id=\"led-104\""},
        {"/api/state", "application/json", "\"deviceId\":\"HS-MSE-0001\""},
    };
    // Each path must give the right type and a text that only the right content would hold. A page
    // served under another type, or an empty one, fails here.
    for (const Case& c : cases) {
        auto res = http->Get(c.path);
        // The result is empty if the connection failed, so it is checked before it is
        // dereferenced.
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_NE(res->body.find(c.contains), std::string::npos) << c.path;
        EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
                  std::string::npos);
        // The page's address holds the token: no page it leads to sees it.
        EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << c.path;
    }
    auto svg = http->Get("/devices.svg");
    EXPECT_NE(svg->body.find("id=\"device-2\""), std::string::npos);
    EXPECT_NE(svg->body.find("data-key=\"Esc\""), std::string::npos);
    // With the token an unknown path is 404. Without it the same path is 403, as a later test
    // shows.
    EXPECT_EQ(http->Get("/nothing")->status, 404);
}

TEST_F(WebServerTest, StateShowsLitColorsTheirClientsAndTheRequestLog) {
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->call(request("HexlumeSetLayerPriority", "{\"priority\":9}")).isValid());
    ASSERT_TRUE(client->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"201,1,2,3\"}"))
                    .get("result")
                    .asBool());
    // The color was set over the pipe and is read back over HTTP, so this goes through the host
    // and not through anything the server kept itself.
    const sdk::Json state = sdk::Json::parse(http->Get("/api/state")->body);
    bool found = false;
    // Searches for the id, so the test does not depend on where LED 201 stands in the list.
    for (int i = 0; i < state.get("leds").size(); ++i) {
        const sdk::Json led = state.get("leds").get(i);
        if (led.get(0).asInt() == 201) {
            found = true;
            EXPECT_EQ(led.get(1).asString(), "#010203");
            EXPECT_EQ(led.get(2).asInt(), sdk::test::newestClient(host));
        }
    }
    EXPECT_TRUE(found);
    ASSERT_EQ(state.get("clients").size(), 1);
    // The priority and the color make two requests, with the newest last.
    EXPECT_EQ(state.get("log").get("requests").size(), 2);
    EXPECT_EQ(state.get("log").get("requests").get(1).get("method").asString(),
              "HexlumeSetLedsColors");
}

TEST_F(WebServerTest, KeyPlugAndFaultActionsReachTheHostAndItsClients) {
    auto client = listening();
    ASSERT_TRUE(client);
    auto down = post("/api/key", {{"device", "0"}, {"key", "A"}, {"state", "down"}});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 200);
    // The answer's count comes from the host: one client has subscribed, so one is reached.
    EXPECT_EQ(down->body, "key: sent to 1 client\n");
    std::string text;
    // The notification travels over the client's own connection and may arrive after the HTTP
    // answer, hence the wait of up to three seconds.
    ASSERT_TRUE(client->nextNotification(text, 3000));
    const sdk::Json key = sdk::Json::parse(text);
    EXPECT_EQ(key.get("eventId").asInt(), 2);
    EXPECT_EQ(key.get("deviceId").asString(), "HS-KBD-0001");
    EXPECT_EQ(key.get("vendorKey").asInt(), 4);
    EXPECT_TRUE(key.get("pressed").asBool());

    EXPECT_EQ(post("/api/unplug", {{"device", "1"}})->status, 200);
    ASSERT_TRUE(client->nextNotification(text, 3000));
    const sdk::Json device = sdk::Json::parse(text);
    EXPECT_EQ(device.get("eventId").asInt(), 1);
    EXPECT_EQ(device.get("deviceId").asString(), "HS-MSE-0001");
    // Checked first, since a missing member could otherwise pass for false in the next line.
    ASSERT_TRUE(device.hasMember("isConnected"));
    EXPECT_FALSE(device.get("isConnected").asBool());
    EXPECT_FALSE(host.isPlugged(1));
    // A second unplug changes nothing and says so. The same message serves a device that does not
    // exist.
    EXPECT_EQ(post("/api/unplug", {{"device", "1"}})->body,
              "unplug 1: no such device, or already so\n");
    EXPECT_EQ(post("/api/plug", {{"device", "1"}})->status, 200);
    EXPECT_TRUE(host.isPlugged(1));

    auto fault = post("/api/fault", {{"kind", "drop"}, {"method", "HexlumeGetDeviceCount"}});
    // The fault is only armed here. The rule kept by the host shows that the method filter arrived
    // with it.
    EXPECT_EQ(fault->body, "fault drop: armed\n");
    ASSERT_EQ(host.faults().rules().size(), 1u);
    EXPECT_EQ(host.faults().rules()[0].method, "HexlumeGetDeviceCount");
}

// The checks follow the answer with no wait, so by the time it is sent the host has to be running
// again, with its colors dark and its earlier client gone.
TEST_F(WebServerTest, RestartFromThePageStartsTheHostAfresh) {
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"1,9,9,9\"}"))
                    .get("result")
                    .asBool());
    auto res = post("/api/restart", {{"ms", "50"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "restarting\n");
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(host.litColor(1), Rgb{});
    EXPECT_TRUE(host.clients().empty());
}

TEST_F(WebServerTest, RefusesOtherOriginsOtherHostNamesAndBadValues) {
    auto client = listening();
    ASSERT_TRUE(client);
    const httplib::Params press{{"device", "0"}, {"key", "A"}, {"state", "down"}};
    // The origin the page itself would send. The port is only known once the server has started.
    const std::string self = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", self}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {{{"Host", "rebind.example:" + std::to_string(server.port())}}, 403},
        {{{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}}, 200},
    };
    for (const Case& c : cases) {
        // The token goes along with every request here, so a 403 comes from the Origin,
        // Sec-Fetch-Site or Host check and not from a missing token.
        auto res = post("/api/key", press, c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
    }
    // Only the last one pressed the key.
    std::string text;
    // Takes the one press that was let through. The second wait has to stay empty, which proves
    // that the refused presses never reached the host.
    EXPECT_TRUE(client->nextNotification(text, 3000));
    EXPECT_FALSE(client->nextNotification(text, 300)) << text;

    // A rebinding page cannot read the state either.
    httplib::Headers rebinding{{"Host", "rebind.example:" + std::to_string(server.port())}};
    // The Host check covers reading as well as changing, and holds even with the right token.
    EXPECT_EQ(http->Get("/api/state", rebinding)->status, 403);

    EXPECT_EQ(post("/api/key", {{"device", "7"}, {"key", "A"}, {"state", "down"}})->status, 400);
    EXPECT_EQ(post("/api/explode", {})->status, 400);
    EXPECT_EQ(post("/api/fault", {{"kind", "boom"}})->status, 400);
    // A body of 65536 bytes is over the size limit and gets 413, not the 400 of a form with bad
    // values.
    EXPECT_EQ(
        http->Post("/api/key", std::string(64 * 1024, 'x'), "application/x-www-form-urlencoded")
            ->status,
        413);
    // Actions answer to POST only, so merely opening such an address, as a link or an image does,
    // changes nothing.
    EXPECT_EQ(http->Get("/api/key")->status, 404);
    EXPECT_FALSE(client->nextNotification(text, 200)) << text;
    EXPECT_TRUE(host.faults().rules().empty());
}

TEST_F(WebServerTest, EverythingButThePagesOwnFilesNeedsTheToken) {
    auto client = listening();
    ASSERT_TRUE(client);
    // The address to open holds the token in its query, because a browser cannot send a header of
    // its own when a user opens a page.
    EXPECT_EQ(server.url(),
              "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + kToken);
    const std::string right = std::string("?token=") + kToken;
    // As long as the right token and different only in the case of its last letter.
    const std::string wrong = "?token=0123456789abcdef-tesT";
    const std::string press = "device=0&key=A&state=down";
    struct Case {
        const char* method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    // The page and its two files load without a token, even with a wrong one in the address. An
    // unknown path gives 403 and not 404, so without the token a caller cannot tell which paths
    // exist. Reads accept the token in the header or the query. A header that is present decides
    // alone, so a right query does not rescue a wrong one.
    const Case cases[] = {
        {"GET", "/", {}, 200},
        {"GET", "/" + wrong, {}, 200},
        {"GET", "/rig.js", {}, 200},
        {"GET", "/rig.css", {}, 200},
        {"GET", "/nothing", {}, 403},
        {"GET", "/api/state", {}, 403},
        {"GET", "/api/state", {{kTokenHeader, ""}}, 403},
        {"GET", "/api/state", {{kTokenHeader, "0123456789abcdef-tes"}}, 403},
        {"GET", "/api/state", {{kTokenHeader, std::string(kToken) + "x"}}, 403},
        {"GET", "/api/state" + wrong, {}, 403},
        {"GET", "/api/state", {{kTokenHeader, kToken}}, 200},
        {"GET", "/api/state" + right, {}, 200},
        // A wrong header is not made good by a right query.
        {"GET", "/api/state" + right, {{kTokenHeader, "0123456789abcdef-tesT"}}, 403},
        {"GET", "/devices.svg", {}, 403},
        {"GET", "/devices.svg", {{kTokenHeader, kToken}}, 200},
        {"GET", "/events", {}, 403},
        {"GET", "/events" + wrong, {}, 403},
        {"GET", "/events" + right, {}, 200},
        {"GET", "/events", {{kTokenHeader, kToken}}, 200},
        {"POST", "/api/key", {}, 403},
        {"POST", "/api/key", {{kTokenHeader, "0123456789abcdef-tesT"}}, 403},
        // Changes take it in the header only: the page sends it so.
        {"POST", "/api/key" + right, {}, 403},
        {"POST", "/api/restart", {}, 403},
        {"POST", "/api/unplug", {}, 403},
        {"POST", "/api/key", {{kTokenHeader, kToken}}, 200},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.method) + " " + c.path;
        // A new client without the default token header, so each row sends exactly the headers it
        // lists.
        httplib::Client plain("127.0.0.1", server.port());
        plain.set_read_timeout(5, 0);
        int status = 0;
        std::string body;
        // Made a std::string because comparing two C strings with == would compare their
        // addresses.
        if (std::string(c.method) == "GET") {
            // The event stream does not end: its first bytes are enough.
            plain.Get(
                c.path.c_str(), c.headers,
                [&](const httplib::Response& res) {
                    // The status is taken here because the handler below breaks off the transfer,
                    // and httplib then returns an error and no response.
                    status = res.status;
                    return true;
                },
                [&](const char* data, size_t length) {
                    body.append(data, length);
                    return false;
                });
        } else {
            // Each action gets a form it would accept, so the missing or wrong token is the only
            // reason left for a refusal.
            const std::string form = c.path == "/api/unplug"    ? "device=1"
                                     : c.path == "/api/restart" ? "ms=50"
                                                                : press;
            auto res =
                plain.Post(c.path.c_str(), c.headers, form, "application/x-www-form-urlencoded");
            ASSERT_TRUE(res) << what;
            status = res->status;
            body = res->body;
        }
        EXPECT_EQ(status, c.status) << what << ": " << body;
        // A refusal has to tell the user where the right address is to be found, whichever path
        // was asked for.
        if (c.status == 403) {
            EXPECT_NE(body.find("open the address the simulator printed"), std::string::npos)
                << what << ": " << body;
        }
    }
    // Only the last one pressed the key; the others changed nothing.
    std::string text;
    EXPECT_TRUE(client->nextNotification(text, 3000));
    EXPECT_FALSE(client->nextNotification(text, 300)) << text;
    // The refused unplug left device 1 in place, and the client is still connected, which it would
    // not be had the refused restart gone through.
    EXPECT_TRUE(host.isPlugged(1));
    EXPECT_EQ(host.clients().size(), 1u);
}

TEST_F(WebServerTest, OversizedAndMalformedRequestsAreRefusedAndServingGoesOn) {
    auto client = listening();
    ASSERT_TRUE(client);
    auto hugeHeader = http->Get("/api/state", {{"X-Padding", std::string(64 * 1024, 'a')}});
    // Either outcome will do: the server may drop the connection without an answer or send an
    // error status. What it must not do is serve the request.
    EXPECT_TRUE(!hugeHeader || hugeHeader->status >= 400);
    auto hugePath = http->Get(("/" + std::string(64 * 1024, 'a')).c_str());
    EXPECT_TRUE(!hugePath || hugePath->status >= 400);
    struct Case {
        const char* body;
        int status;
    };
    // The first two rows hold broken percent escapes. %C3%A9 decodes to a letter that names no
    // key, and A%00 decodes to two bytes that must not be cut down to the valid "A". A trailing &
    // is tolerated, while a form without any values is not.
    const Case cases[] = {
        {"device=%zz&key=A&state=down", 400},
        {"device=0&key=%&state=down", 400},
        {"device=0&key=%C3%A9&state=down", 400},
        {"device=0&key=A%00&state=down", 400},
        {"device=0&key=A&state=down&", 200},
        {"&&&", 400},
        {"device", 400},
    };
    for (const Case& c : cases) {
        // Sent as a ready-made body, because httplib would encode parameters itself and repair the
        // very escapes being tested.
        auto res = http->Post("/api/key", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.body << ": " << res->body;
    }
    std::string text;
    EXPECT_TRUE(client->nextNotification(text, 3000)) << "the one good press";
    EXPECT_FALSE(client->nextNotification(text, 200)) << text;
    // The same client asks for an ordinary page afterwards, to show that the bad requests did not
    // stop the server.
    auto after = http->Get("/api/state");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(WebServerTest, TheEventStreamStartsWithTheStateAndCarriesColorChanges) {
    // The stream has a client and a thread of its own, because Get() does not return while the
    // stream is open.
    auto stream = tokenClient(server.port());
    std::string received;
    std::atomic<bool> lit{false};
    std::thread reader([&] {
        stream->Get("/events", [&](const char* data, size_t length) {
            received.append(data, length);
            // Looks through all that has arrived so far, as an event may be split between two
            // chunks. The color 10,11,12 reads #0a0b0c in hex.
            if (received.find("[203,\"#0a0b0c\",") != std::string::npos) {
                lit = true;
                return false;
            }
            // Gives up after a million bytes, so the read ends even if the color never appears.
            return received.size() < 1000000;
        });
    });
    auto client = connect();
    ASSERT_TRUE(client);
    // The stream may open after this write: either its state or a change shows it.
    ASSERT_TRUE(client->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"203,10,11,12\"}"))
                    .get("result")
                    .asBool());
    // Joined before `received` is read, since the reader thread appends to it without a lock.
    reader.join();
    EXPECT_TRUE(lit);
    EXPECT_EQ(received.rfind("event: state\ndata: {", 0), 0u) << received.substr(0, 80);
}

TEST_F(WebServerTest, StalledAndHalfOpenConnectionsDoNotHoldTheHostUp) {
    // Event streams that are never read, and connections that never finish
    // their request.
    std::vector<std::thread> readers;
    std::atomic<bool> release{false};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            auto c = tokenClient(server.port());
            // Longer than the usual five seconds, since these clients are meant to stay open while
            // the host is kept busy.
            c->set_read_timeout(10, 0);
            // Blocking inside the handler stops httplib from reading the socket, so the server
            // meets a connection that takes no more data.
            c->Get("/events", [&](const char*, size_t) {
                // Reads its first bytes, then stalls until released.
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            });
        });
    }
    auto client = connect();
    ASSERT_TRUE(client);
    // Goes round LEDs 1 to 104 with changing reds: i = 0 and i = 104 both write LED 1, with 0 and
    // then 104. Each call has to succeed while the four streams stand still, so a host waiting for
    // them would show here.
    for (int i = 0; i < 200; ++i) {
        const std::string colors = "{\"ledsColors\":\"" + std::to_string(1 + i % 104) + "," +
                                   std::to_string(i % 256) + ",0,0\"}";
        ASSERT_TRUE(client->call(request("HexlumeSetLedsColors", colors)).get("result").asBool());
    }
    // The server still answers others, and the console path still works.
    auto res = http->Get("/api/state");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The result is 0 although a client is connected, because that client has not subscribed to
    // events. The call has to return at all, with the streams still stalled.
    EXPECT_EQ(host.sendKey("A", true), 0);
    // Must come before the joins, since the readers loop until it is set.
    release = true;
    for (std::thread& t : readers)
        t.join();
}

}  // namespace
}  // namespace sdk::hostsim::web
