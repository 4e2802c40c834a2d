#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "checks/memory_pipes.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"

namespace sdk {
namespace fuzz {
namespace {

struct Entry {
    Bytes source;
    Bytes sink;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::wstring, std::shared_ptr<Entry>>& registry() {
    static std::map<std::wstring, std::shared_ptr<Entry>> names;
    return names;
}

}  // namespace

void setPipeBytes(const std::wstring& name, Bytes bytes) {
    auto entry = std::make_shared<Entry>();
    entry->source = std::move(bytes);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[name] = std::move(entry);
}

Bytes pipeSink(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto found = registry().find(name);
    return found == registry().end() ? Bytes() : found->second->sink;
}

void clearPipes() {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().clear();
}

}  // namespace fuzz

struct PipeEnd::Os {
    std::shared_ptr<fuzz::Entry> entry;  // null while closed
    PipeAccess access = PipeAccess::Read;
    fuzz::Bytes unread;
    std::size_t position = 0;
};

PipeEnd::PipeEnd() : os(new Os) {}

PipeEnd::~PipeEnd() = default;

bool PipeEnd::isUsable() const {
    return true;
}

bool PipeEnd::isOpen() const {
    return os->entry != nullptr;
}

std::int32_t PipeEnd::openClient(const std::wstring& name, PipeAccess access, std::int32_t) {
    if (isOpen()) {
        return kErrorInvalidHandle;
    }
    std::lock_guard<std::mutex> lock(fuzz::registryMutex());
    const auto found = fuzz::registry().find(name);
    if (found == fuzz::registry().end()) {
        return kErrorFileNotFound;
    }
    os->entry = found->second;
    os->access = access;
    os->unread = access == PipeAccess::Read ? found->second->source : fuzz::Bytes();
    os->position = 0;
    return kResultSuccess;
}

std::int32_t PipeEnd::readExact(void* data, std::size_t size, std::int32_t, std::size_t& moved) {
    moved = 0;
    if (!isOpen() || os->access != PipeAccess::Read) {
        return kErrorInvalidHandle;
    }
    moved = std::min(size, os->unread.size() - os->position);
    if (moved > 0) {
        std::memcpy(data, os->unread.data() + os->position, moved);
    }
    os->position += moved;
    // Everything the peer wrote has been read: it has hung up.
    return moved == size ? kResultSuccess : kErrorBrokenPipe;
}

// The bytes stand for a peer that writes each frame only after the request
// it answers, so a reader never finds more than it asked for.
std::int32_t PipeEnd::readSome(void* data, std::size_t minSize, std::size_t, std::int32_t timeoutMs,
                               std::size_t& moved) {
    return readExact(data, minSize, timeoutMs, moved);
}

std::int32_t PipeEnd::writeExact(const void* data, std::size_t size, std::int32_t,
                                 std::size_t& moved) {
    moved = 0;
    if (!isOpen() || os->access != PipeAccess::Write) {
        return kErrorInvalidHandle;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::lock_guard<std::mutex> lock(fuzz::registryMutex());
    os->entry->sink.insert(os->entry->sink.end(), bytes, bytes + size);
    moved = size;
    return kResultSuccess;
}

// The bytes a check puts here stand for what the host answers later, not for
// bytes that were waiting before the request.
bool PipeEnd::hasBytesWaiting() {
    return false;
}

bool writesFrameInOneRequest() {
    return true;
}

// Nothing here ever waits, so a cancel has nothing to end.
void PipeEnd::cancel() {}

// No descriptors here.
void closePipeEndsInForkChild() {}

void PipeEnd::flush() {}

void PipeEnd::close() {
    os->entry.reset();
    os->unread.clear();
}

struct PipeListener::Os {};

std::unique_ptr<PipeListener> PipeListener::create(const std::wstring&, PipeAccess, int) {
    return nullptr;
}

PipeListener::~PipeListener() = default;

std::int32_t PipeListener::accept(PipeEnd&, std::int32_t, std::uint32_t*) {
    return kErrorInvalidHandle;
}

void PipeListener::cancel() {}

}  // namespace sdk
