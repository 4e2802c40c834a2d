// The JSON layer alone beside RapidJSON on the same texts: a DOM read of
// two replies, and a request written to a string.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "api/envelope.h"
#include "api/led_colors.h"
#include "bench/cpu_pinning.h"
#include "bench/json_bench.h"
#include "bench/side_by_side.h"
#include "bench/wire_texts.h"
#include "json/json.h"
#include "support/heap/heap_hooks.h"

namespace sdk::bench {

namespace {

using test::ArenaScope;

// Reads `payload` as the library gets it from the pipe (zero byte included);
// RapidJSON gets the same text without the zero byte. Each side checks that
// it found what the text holds, and drops its tree inside the timing.
template <typename LibraryCheck, typename ReferenceCheck>
void readSideBySide(benchmark::State& state, const std::string& payload, LibraryCheck libraryCheck,
                    ReferenceCheck referenceCheck) {
    runSideBySide(
        state, oneCore().caller,
        [&] {
            const Json tree = Json::parse(payload);
            return libraryCheck(tree);
        },
        [&] {
            rapidjson::Document document;
            document.Parse(payload.data(), payload.size() - 1);
            return !document.HasParseError() && referenceCheck(document);
        });
}

void readPositions(benchmark::State& state) {
    readSideBySide(
        state, payloadOf(positionsReplyJson(1707)),
        [](const Json& tree) {
            const Json* result = tree.find("result");
            return result != nullptr && result->size() == 1707;
        },
        [](const rapidjson::Document& document) {
            const auto result = document.FindMember("result");
            return result != document.MemberEnd() && result->value.IsArray() &&
                   result->value.Size() == 1707;
        });
}

// The same read with allocation made free for the library (never for
// RapidJSON, which keeps its own pools).
void readPositionsWithoutAllocatorCost(benchmark::State& state) {
    const std::string payload = payloadOf(positionsReplyJson(1707));
    runSideBySide(
        state, oneCore().caller,
        [&] {
            const ArenaScope arena;
            bool found;
            {
                const Json tree = Json::parse(payload);
                const Json* result = tree.find("result");
                found = result != nullptr && result->size() == 1707;
            }
            // The JSON layer keeps freed slabs for the next parse: none may
            // outlive the scope.
            drainJsonSlabCache();
            return ArenaScope::healthy() && found;
        },
        [&] {
            rapidjson::Document document;
            document.Parse(payload.data(), payload.size() - 1);
            return !document.HasParseError() && document["result"].Size() == 1707;
        });
}

// The highest the heap rose while the 1707-position reply was read into a
// tree, over the reply's size: the tree's share of the heap peak of a
// GetLedPositions call.
void readPositionsPeak(benchmark::State& state) {
    const std::string payload = payloadOf(positionsReplyJson(1707));
    for (auto _ : state) {
        std::int64_t peak = 0;
        {
            const test::AllocationWindow window;
            const Json tree = Json::parse(payload);
            const Json* result = tree.find("result");
            if (result == nullptr || result->size() != 1707) {
                state.SkipWithError("the reply was not read");
                return;
            }
            peak = window.peakBytes();
        }
        state.counters["lib_bytes"] = static_cast<double>(peak);
        state.counters["reply_bytes"] = static_cast<double>(payload.size());
        state.counters["ratio"] = static_cast<double>(peak) / static_cast<double>(payload.size());
    }
}

void readDeviceInfo(benchmark::State& state) {
    readSideBySide(
        state, payloadOf(deviceInfoReplyJson()),
        [](const Json& tree) {
            const Json* result = tree.find("result");
            return result != nullptr && result->find("channels") != nullptr;
        },
        [](const rapidjson::Document& document) {
            const auto result = document.FindMember("result");
            return result != document.MemberEnd() && result->value.IsObject() &&
                   result->value.HasMember("channels");
        });
}

// What a careful client would write by hand: the color list with to_chars
// straight into one buffer made ahead, then the envelope through RapidJSON's
// writer in the member order the library happens to use, so both texts are
// the same.
void writeReference(rapidjson::StringBuffer& buffer, const std::vector<HexlumeLedColor>& colors,
                    bool methodFirst) {
    constexpr std::size_t kMaxRecord = 4 * 11 + 4;
    std::unique_ptr<char[]> list(new char[colors.size() * kMaxRecord]);
    char* out = list.get();
    for (const HexlumeLedColor& color : colors) {
        if (out != list.get()) {
            *out++ = '#';
        }
        out = std::to_chars(out, out + 11, color.ledId).ptr;
        *out++ = ',';
        out = std::to_chars(out, out + 11, color.r).ptr;
        *out++ = ',';
        out = std::to_chars(out, out + 11, color.g).ptr;
        *out++ = ',';
        out = std::to_chars(out, out + 11, color.b).ptr;
    }
    const auto length = static_cast<rapidjson::SizeType>(out - list.get());
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    auto method = [&] {
        writer.Key("method");
        writer.String(method::kSetLedsColors);
    };
    if (methodFirst) {
        method();
    }
    writer.Key("params");
    writer.StartObject();
    writer.Key("ledsColors");
    writer.String(list.get(), length);
    writer.EndObject();
    if (!methodFirst) {
        method();
    }
    writer.EndObject();
}

std::string libraryRequest(const std::vector<HexlumeLedColor>& colors) {
    return buildColorsRequest(method::kSetLedsColors, static_cast<int32_t>(colors.size()),
                              colors.data())
        .toString();
}

void writeRequest(benchmark::State& state) {
    const std::vector<HexlumeLedColor> colors = ledColors(1707);
    const std::string expected = libraryRequest(colors);
    const bool methodFirst = expected.rfind("{\"method\"", 0) == 0;
    {
        rapidjson::StringBuffer buffer;
        writeReference(buffer, colors, methodFirst);
        if (expected != buffer.GetString()) {
            state.SkipWithError("the two writers do not produce the same text");
            return;
        }
    }
    runSideBySide(
        state, oneCore().caller,
        [&] {
            const std::string text = libraryRequest(colors);
            return text.size() == expected.size();
        },
        [&] {
            rapidjson::StringBuffer buffer;
            writeReference(buffer, colors, methodFirst);
            return buffer.GetSize() == expected.size();
        });
}

}  // namespace

void registerJsonBenchmarks() {
    benchmark::RegisterBenchmark("json/read/positions1707", readPositions)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("json/read/positions1707/freeAllocation",
                                 readPositionsWithoutAllocatorCost)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("json/read/positions1707/peak", readPositionsPeak)->Iterations(1);
    benchmark::RegisterBenchmark("json/read/deviceInfo", readDeviceInfo)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("json/write/request1707", writeRequest)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace sdk::bench
