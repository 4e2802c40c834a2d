// The C++ layer's Results against a scripted host: every error path of the
// members, and the reconnect-and-retry rule, without pipes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hexlume.hpp"
#include "support/scripted_host.h"

namespace {

using hexlume::Client;
using hexlume::Error;
using sdk::test::isMethod;
using sdk::test::ScriptedHost;

}  // namespace
namespace hexlume {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Error
// itself; that is why the unnamed namespace is closed before it and opened again after. Without it
// a failed comparison would not show the error's name.
void PrintTo(Error error, std::ostream* out) {
    *out << errorName(error);
}
}  // namespace hexlume
namespace {

// The C++ layer passes a host's own code on as the Error of the same number, so a reply with code
// 77 is expected as hostError(77).
Error hostError(int code) {
    return static_cast<Error>(code);
}

// Counts what the host has recorded so far; a test interested in one phase calls clearRequests()
// at its start.
int requestsOf(ScriptedHost& host, const char* method) {
    int count = 0;
    for (const std::string& request : host.callRequests()) {
        count += isMethod(request, method) ? 1 : 0;
    }
    return count;
}

// One row is one failing call. protocol is the version the scripted host is installed with, and
// hostCode is what an Exception made from the error must report: 0 for Refused, which has no code
// behind it, else the number of the error.
struct ErrorCase {
    const char* name;
    int protocol;
    const char* reply;  // to every request but the handshake; "" for the default
    // Returns the bare error, so that calls with different Result types fit into one table.
    std::function<Error(const Client&)> call;
    Error expected;
    int hostCode;
};

// Rows with an empty reply expect the error although no failing answer was scripted: the cause
// lies in the arguments or in the host's protocol version. Rows with a reply test how result and
// errorCode are turned into an Error.
const ErrorCase kErrorCases[] = {
    {"letter that is no letter", 16, "", [](const Client& c) { return c.ledForKey('1').error(); },
     Error::InvalidArgument, 5},
    {"letter without LED", 16, R"({"result":0,"errorCode":0})",
     [](const Client& c) { return c.ledForKey('Q').error(); }, Error::Refused, 0},
    {"negative device", 16, "", [](const Client& c) { return c.device(-1).error(); },
     Error::InvalidArgument, 5},
    {"device beyond the list", 16, R"({"result":null,"errorCode":0})",
     [](const Client& c) { return c.device(7).error(); }, Error::InvalidArgument, 5},
    {"no colors", 16, "",
     [](const Client& c) { return c.setColors(std::vector<hexlume::LedColor>{}).error(); },
     Error::InvalidArgument, 5},
    {"one LED twice", 16, "",
     [](const Client& c) {
         return c.setColors({{5, {1, 1, 1}}, {5, {2, 2, 2}}}).error();
     },
     Error::InvalidArgument, 5},
    {"colors with the host's own code", 16, R"({"result":false,"errorCode":77})",
     [](const Client& c) {
         // A code from the host wins over the plain refusal. The next row sends the same false
         // result with code 0, and only then does the call give Refused.
         return c.setColors({{5, {1, 1, 1}}}).error();
     },
     hostError(77), 77},
    {"colors refused without a code", 16, R"({"result":false,"errorCode":0})",
     [](const Client& c) {
         return c.setColors({{5, {1, 1, 1}}}).error();
     },
     Error::Refused, 0},
    {"queued colors, no LED", 16, "",
     [](const Client& c) {
         return c.setColorsAsync({{1708, {1, 1, 1}}}).error();
     },
     Error::InvalidArgument, 5},
    {"colors read from an older host", 3, "",
     [](const Client& c) { return c.getColors({5}).error(); }, Error::ProtocolMismatch, 4},
    {"colors read back short", 16, R"({"ledsColors":"5,1,1,1","errorCode":0})",
     [](const Client& c) {
         // Two LEDs are asked for, but the reply holds the four numbers of one record, id 5 and
         // its color. The short answer makes the whole call fail instead of giving one color back.
         return c.getColors({5, 6}).error();
     },
     Error::InvalidArgument, 5},
    {"device colors of a negative device", 16, "",
     [](const Client& c) { return c.getColors(-1, std::vector<std::int32_t>{5}).error(); },
     Error::InvalidArgument, 5},
    {"positions with the host's own code", 16, R"({"errorCode":9})",
     [](const Client& c) { return c.positions(0).error(); }, hostError(9), 9},
    {"frame on an older host", 4, "",
     [](const Client& c) {
         // frame() and set() report nothing here; the version error comes out only when the frame
         // is sent. The negative device further down shows up in the same late way, through
         // buffer().
         hexlume::Frame frame = c.frame(0);
         frame.set(5, {1, 2, 3});
         return frame.flush().error();
     },
     Error::ProtocolMismatch, 4},
    {"frame of a negative device", 16, "",
     [](const Client& c) {
         hexlume::Frame frame = c.frame(-1);
         frame.set(5, {1, 2, 3});
         return frame.buffer().error();
     },
     Error::InvalidArgument, 5},
    {"flush refused", 16, R"({"result":false,"errorCode":0})",
     [](const Client& c) { return c.flush().error(); }, Error::Refused, 0},
    {"bool property without its bit", 16, "",
     [](const Client& c) { return c.boolProperty(0, 0x2001).error(); }, Error::InvalidArgument, 5},
    {"bool property without a value", 16, R"({"errorCode":0})",
     [](const Client& c) { return c.boolProperty(0, 0x1001).error(); }, Error::Refused, 0},
    {"int property with a value and a code", 16, R"({"result":5,"errorCode":12})",
     [](const Client& c) { return c.int32Property(0, 0x2001).error(); }, hostError(12), 12},
    {"property of an older host", 5, "",
     [](const Client& c) { return c.int32Property(0, 0x2001).error(); }, Error::ProtocolMismatch,
     4},
    {"control refused", 16, R"({"result":false,"errorCode":0})",
     [](const Client& c) { return c.requestControl().error(); }, Error::Refused, 0},
    {"priority out of range", 16, "",
     [](const Client& c) { return c.setLayerPriority(256).error(); }, Error::InvalidArgument, 5},
    {"events of an older host", 10, "",
     [](const Client& c) { return c.onEvent([](const hexlume::Event&) {}).status().error(); },
     Error::ProtocolMismatch, 4},
    {"keys refused by the host", 5, R"({"errorCode":33})",
     [](const Client& c) { return c.onKey([](hexlume::KeyEvent) {}).status().error(); },
     hostError(33), 33},
};

TEST(CppResult, EveryErrorPathGivesItsErrorAndCode) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        // Installed before connect(), so that the client meets this host, and anew for each row,
        // so that no responder or connection carries over to the next.
        auto host = ScriptedHost::install(c.protocol);
        if (*c.reply != '\0') {
            // Copied into a string the lambda owns, so the responder depends on nothing in the
            // loop.
            const std::string reply = c.reply;
            host->setResponder([reply](const std::string&) { return reply; });
        }
        Client client = Client::connect().value();
        const Error error = c.call(client);
        EXPECT_EQ(error, c.expected) << hexlume::errorName(error);
        // Goes through a fresh Exception rather than the Result, which checks that the error alone
        // is enough to get the host code back.
        EXPECT_EQ(hexlume::Exception(error).hostCode(), c.hostCode);
    }
}

TEST(CppResult, ValueThrowsTheErrorAndSuccessCarriesTheValue) {
    auto host = ScriptedHost::install(16);
    host->setResponder([](const std::string& request) -> std::string {
        // The key lookup succeeds with 65 and every other request is refused with code 41, so one
        // client shows both outcomes.
        if (isMethod(request, "HexlumeGetLedIdForKeyName")) {
            return R"({"result":65,"errorCode":0})";
        }
        return R"({"result":false,"errorCode":41})";
    });
    Client client = Client::connect().value();
    EXPECT_EQ(client.ledForKey('H').value(), 65);
    EXPECT_EQ(client.ledForKey('H').hostCode(), 0);

    const hexlume::Result<void> refused = client.setColors({{65, {255, 0, 0}}});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.hostCode(), 41);
    try {
        // A Result<void> has no value to give, yet value() still throws on failure. ADD_FAILURE()
        // catches the case where it returns quietly.
        refused.value();
        ADD_FAILURE() << "no exception";
    } catch (const hexlume::Exception& e) {
        EXPECT_EQ(e.error(), hostError(41));
        EXPECT_EQ(e.hostCode(), 41);
        EXPECT_STREQ(e.what(), "hexlume: host error 41");
    }
    // The responder would answer a lookup with 65, so the failure here shows that a digit is
    // turned down whatever the host would say.
    const hexlume::Result<std::int32_t> none = client.ledForKey('7');
    EXPECT_THROW((void)none.value(), hexlume::Exception);
    EXPECT_EQ(none.valueOr(-3), -3);
}

TEST(CppResult, ConnectWithoutHostFailsAndThrowsOnValue) {
    auto host = ScriptedHost::install(16);
    host->setReachable(false);
    // A missing host is reported in the Result; connect() itself does not throw. Only taking the
    // value out, below, does.
    hexlume::Result<Client> client = Client::connect();
    EXPECT_EQ(client.error(), Error::HostUnreachable);
    EXPECT_THROW((void)std::move(client).value(), hexlume::Exception);
}

TEST(CppResult, MovedFromClientFailsWithNoHandshake) {
    auto host = ScriptedHost::install(16);
    Client first = Client::connect().value();
    // The connection goes to second. first must keep answering with an error, also through a frame
    // made from it, while second works on as if nothing had happened.
    Client second = std::move(first);
    EXPECT_EQ(first.ledForKey('A').error(), Error::NoHandshake);  // NOLINT: moved from on purpose
    EXPECT_EQ(first.devices().error(), Error::NoHandshake);
    EXPECT_EQ(first.requestControl().error(), Error::NoHandshake);
    EXPECT_EQ(first.frame(0).flush().error(), Error::NoHandshake);
    EXPECT_TRUE(second.setColors({{5, {1, 2, 3}}}).ok());
}

// A request whose reply is lost, on a connection that stays up: the retry's
// handshake reuses the connection, so setup made again lands beside the old.
TEST(CppReconnect, LostReplyIsRetriedOnceAndTheSetupMadeAgain) {
    auto host = ScriptedHost::install(5);
    std::atomic<int> colorRequests{0};
    host->setResponder([&](const std::string& request) -> std::string {
        // The method test comes first, so only color requests are counted. The old count is
        // compared: the first request sees 0 and gets the empty text that stands for a lost reply,
        // the retry sees 1 and gets the normal answer.
        if (isMethod(request, "HexlumeSetLedsColors") && colorRequests++ == 0) {
            return "";
        }
        return R"({"result":true,"errorCode":0})";
    });
    Client client = Client::connect().value();
    std::vector<hexlume::ConnectionState> states;
    hexlume::Subscription watch =
        client.onConnectionChange([&](hexlume::ConnectionState s) { states.push_back(s); });
    std::atomic<int> keys{0};
    hexlume::Subscription onKey = client.onKey([&](hexlume::KeyEvent) { ++keys; });
    ASSERT_TRUE(onKey.status().ok());
    // The priority, the key subscription above and the lease below are the setup that the client
    // has to make again after the loss.
    ASSERT_TRUE(client.setLayerPriority(9).ok());
    hexlume::ControlLease lease = client.requestControl().value();
    // Drops the requests of the setup just made; otherwise the counts below would be 2 and could
    // not tell a repeated setup from a missing one.
    host->clearRequests();

    EXPECT_TRUE(client.setColors({{5, {1, 2, 3}}}).ok());
    // The lost request and a single retry. A larger count would mean that the call was sent again
    // without need.
    EXPECT_EQ(colorRequests.load(), 2);
    EXPECT_EQ(requestsOf(*host, "HexlumeSetLayerPriority"), 1);
    EXPECT_EQ(requestsOf(*host, "InternalAquireAccessMode"), 1);
    EXPECT_EQ(states, (std::vector<hexlume::ConnectionState>{
                          hexlume::ConnectionState::Lost, hexlume::ConnectionState::Reconnected}));
    // Two registrations now sit on the one connection; only the newer speaks.
    ASSERT_TRUE(host->notify(R"({"eventId":2,"deviceId":"kbd","vendorKey":4,"pressed":true})"));
    EXPECT_EQ(keys.load(), 1);
}

TEST(CppReconnect, BrokenConnectionIsReplacedUnlessReconnectIsOff) {
    for (bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "reconnect" : "no reconnect");
        auto host = ScriptedHost::install(16);
        hexlume::Options options;
        options.reconnect = reconnect;
        Client client = Client::connect(options).value();
        // The connection goes away while the call is under way, so the client learns of it only
        // from the failed call and not before sending.
        host->breakDuringNextCall();
        const hexlume::Result<void> set = client.setColors({{5, {1, 2, 3}}});
        EXPECT_EQ(set.error(), reconnect ? Error::Success : Error::HostUnreachable);
        // The count includes the first connect(): 2 is that one and its replacement, 1 means that
        // no new connection was tried with success.
        EXPECT_EQ(host->connectionsMade(), reconnect ? 2 : 1);
    }
}

TEST(CppReconnect, GivesUpAfterMaxWaitAndRecoversLater) {
    auto host = ScriptedHost::install(16);
    hexlume::Options options;
    options.maxWait = std::chrono::milliseconds(150);
    Client client = Client::connect(options).value();
    // Made unreachable before the break, so that no attempt to reconnect can slip through in
    // between.
    host->setReachable(false);
    host->breakConnection();
    // Bounded so that a loop that never gives up fails instead of hanging.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.setColors({{5, {1, 2, 3}}}).error(), Error::HostUnreachable);
    // Far above the 150 ms of maxWait, so a slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    host->setReachable(true);
    EXPECT_TRUE(client.setColors({{5, {1, 2, 3}}}).ok());
    // Attempts made while the host was away add nothing to the count: there is the first
    // connection and the one made after the host came back.
    EXPECT_EQ(host->connectionsMade(), 2);
}

// A queued request that found no host makes the next call reconnect first.
TEST(CppReconnect, AsyncAnswerOfNoHostReconnectsBeforeTheNextCall) {
    auto host = ScriptedHost::install(16);
    Client client = Client::connect().value();
    // The host stays reachable, so a new connection would succeed at once. The queued request is
    // answered with HostUnreachable all the same, as it is not retried.
    host->breakConnection();
    std::atomic<int> answers{0};
    std::atomic<int> lastError{-100};
    ASSERT_TRUE(client
                    .setColorsAsync({{5, {1, 2, 3}}},
                                    [&](hexlume::Result<void> done) {
                                        // Stored before answers is raised: the loop below waits on
                                        // answers alone, and once it sees 1 the error must already
                                        // be there.
                                        lastError = static_cast<int>(done.error());
                                        ++answers;
                                    })
                    .ok());
    // Waits at most 500 times 10 ms, about 5 seconds, and stops at the first answer. The assert
    // after it also fails if no answer came.
    for (int i = 0; i < 500 && answers.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(answers.load(), 1);
    EXPECT_EQ(lastError.load(), static_cast<int>(Error::HostUnreachable));
    ASSERT_TRUE(client.setColorsAsync({{5, {1, 2, 3}}}).ok());
    // Checked right after the call returns, so the reconnect has to be part of that call and not
    // something that follows later.
    EXPECT_EQ(host->connectionsMade(), 2);
}

}  // namespace
