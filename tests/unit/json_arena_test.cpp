// Values read from text live in slabs of their parse: they must stay whole
// when they outlive it, move to other trees, or die on other threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "support/json_reference_reader.h"
#include "support/json_trees.h"

namespace sdk {
namespace {

// Enough nodes to fill many slabs, and strings of every length class; the
// entries in an array, or in an object under "e0", "e1"...
std::string bigText(int count, int salt, bool keyed = false) {
    std::string text = keyed ? "{\"errorCode\":0,\"result\":{" : "{\"errorCode\":0,\"result\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ",";
        if (keyed)
            text += "\"e" + std::to_string(i) + "\":";
        text += "{\"ledId\":" + std::to_string(i + salt) + ",\"top\":" + std::to_string(i * 0.25) +
                ",\"name\":\"" + std::string(static_cast<std::size_t>(i % 40), 'k') +
                "\",\"on\":" + (i % 2 ? "true" : "false") + ",\"x\":[null,[]]}";
    }
    return text + (keyed ? "}}" : "]}");
}

std::string entry(int i) {
    return "e" + std::to_string(i);
}

TEST(JsonArena, PartsOutliveTheirTreeAndLaterParses) {
    std::vector<Json> kept;
    std::vector<std::string> expected;
    for (int round = 0; round < 20; ++round) {
        Json tree = Json::parse(bigText(300, round, true));
        Json& result = tree["result"];
        // A moved-out entry, a copy and a member moved into a tree made
        // outside any parse.
        Json moved = std::move(result[entry(round)]);
        Json copied = result.get(entry(round + 1));
        Json host;
        host.set("taken", std::move(result[entry(round + 2)]["name"]));
        ASSERT_EQ(moved.type(), kJsonTypeObject);
        ASSERT_EQ(copied.type(), kJsonTypeObject);
        ASSERT_EQ(host.get("taken").type(), kJsonTypeString);
        expected.push_back(moved.toString());
        expected.push_back(copied.toString());
        expected.push_back(host.toString());
        kept.push_back(std::move(moved));
        kept.push_back(std::move(copied));
        kept.push_back(std::move(host));
    }
    // Everything else of those trees is gone and its memory read over again.
    for (int round = 0; round < 5; ++round)
        EXPECT_TRUE(Json::parse(bigText(600, 1000 + round)).isValid());
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].toString(), expected[i]) << i;
}

TEST(JsonArena, TreesDieOnAnotherThreadWhileTheFirstKeepsReading) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Json> handed;
    bool done = false;
    int checked = 0;
    std::thread consumer([&] {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return !handed.empty() || done; });
            if (handed.empty())
                return;
            Json tree = std::move(handed.front());
            handed.pop_front();
            lock.unlock();
            const Json* result = tree.find("result");
            EXPECT_TRUE(result != nullptr && result->size() == 200);
            ++checked;
        }  // the tree is released here, on this thread
    });
    for (int i = 0; i < 200; ++i) {
        Json tree = Json::parse(bigText(200, i));
        {
            std::lock_guard<std::mutex> lock(mutex);
            handed.push_back(std::move(tree));
        }
        ready.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ready.notify_one();
    consumer.join();
    EXPECT_EQ(checked, 200);
}

TEST(JsonArena, LargeAndOddBlocksReadAsTheReferenceDoes) {
    // An object whose bucket array is too big for a slab, long keys, deep
    // nesting and a text that fails half-way (its partial tree is dropped).
    std::string wide = "{";
    for (int i = 0; i < 2000; ++i)
        wide += (i ? ",\"" : "\"") + std::string(20, 'a') + std::to_string(i) +
                "\":" + std::to_string(i);
    wide += "}";
    const std::string texts[] = {wide, std::string(200, '[') + std::string(200, ']'),
                                 bigText(500, 7), bigText(500, 7).substr(0, 20000)};
    for (const std::string& text : texts)
        EXPECT_TRUE(sameTree(readJsonByStream(text), Json::parse(text)));
}

}  // namespace
}  // namespace sdk
