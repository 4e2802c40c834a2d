// Every kept input of every fuzz target (its seeds, and each input that once
// made it fail) through the same check the fuzzer runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks/fuzz_check.h"

extern "C" int replayJsonReaderInput(const std::uint8_t* data, std::size_t size);

namespace sdk::fuzz {
namespace {

// The JSON target keeps its check inside its entry point, which aborts on
// a failure; reaching the return is passing.
std::string checkJsonReader(const std::uint8_t* data, std::size_t size) {
    return replayJsonReaderInput(data, size) == 0 ? std::string() : "non-zero return";
}

struct Target {
    const char* name;
    Check check;
};

void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

std::filesystem::path corpusFolder(const char* target) {
#ifdef _WIN32
    // The build tree's absolute path, as Wine sees the root of the file system.
    return std::filesystem::path("Z:" HEXLUME_FUZZ_CORPUS) / target;
#else
    return std::filesystem::path(HEXLUME_FUZZ_CORPUS) / target;
#endif
}

std::vector<std::filesystem::path> keptInputs(const char* target) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(corpusFolder(target), error)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryKeptInputPasses) {
    const Target& target = GetParam();
    const std::vector<std::filesystem::path> files = keptInputs(target.name);
    ASSERT_FALSE(files.empty()) << "no inputs in " << corpusFolder(target.name);
    for (const auto& file : files) {
        const std::string input = contents(file);
        EXPECT_EQ(target.check(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
                  "")
            << file.filename();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CorpusReplay,
    ::testing::Values(Target{"json_reader", checkJsonReader}, Target{"color_list", checkColorList},
                      Target{"frame_reader", checkFrames},
                      Target{"notification", checkNotification}, Target{"reply", checkReply},
                      Target{"known_shape", checkKnownShapes}),
    [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

// The replies, notifications and texts kept for the other targets are
// decoded alike by the one-pass decoders and the generic path too.
TEST(CorpusReplay, EveryKeptInputDecodesAlikeByBothPaths) {
    std::size_t inputs = 0;
    for (const char* target : {"json_reader", "notification", "reply", "known_shape"}) {
        for (const auto& file : keptInputs(target)) {
            const std::string input = contents(file);
            EXPECT_EQ(
                checkKnownShapes(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
                "")
                << target << "/" << file.filename();
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace sdk::fuzz
