/* A program as Visual C++ would build it against the shipped hexlume.lib:
 * compiled by clang in MSVC mode, freestanding (no C runtime, no Windows
 * SDK), linked by lld-link. It goes through the usual calls against the
 * simulator and exits 0 when each gave the right answer.
 *   clang --target=x86_64-pc-windows-msvc -ffreestanding -c consumer.c
 *   lld-link /nodefaultlib /entry:start /subsystem:console consumer.obj
 *            hexlume.lib kernel32.lib */
#include <stddef.h>

#include "hexlume.h"

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

/* What the compiler may call on its own without a C runtime. */
int _fltused = 0;
void* memset(void* target, int value, size_t size) {
    unsigned char* bytes = (unsigned char*)target;
    while (size-- > 0) {
        *bytes++ = (unsigned char)value;
    }
    return target;
}
void* memcpy(void* target, const void* source, size_t size) {
    unsigned char* to = (unsigned char*)target;
    const unsigned char* from = (const unsigned char*)source;
    while (size-- > 0) {
        *to++ = *from++;
    }
    return target;
}

static void say(const char* text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') {
        ++length;
    }
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, NULL);
}

static void check(int holds, const char* what) {
    if (!holds) {
        say("FAIL: ");
        say(what);
        say("\n");
        ExitProcess(1);
    }
}

static volatile int completion; /* 1 done right, -1 done wrong */
static volatile int keyPresses;

static void onDone(void* context, bool result, HexlumeError error) {
    completion = context == &completion && result && error == ErrSuccess ? 1 : -1;
}

static void onKey(void* context, int32_t vendorKey, bool pressed) {
    (void)vendorKey;
    if (context == &keyPresses && pressed) {
        keyPresses = 1;
    }
}

/* Waits up to 10 s for *flag to become non-zero. */
static int waitFor(volatile int* flag) {
    for (int i = 0; i < 1000 && *flag == 0; ++i) {
        Sleep(10);
    }
    return *flag;
}

void start(void) {
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    check(HexlumeGetLastError() == ErrSuccess && details.serverProtocolVersion == 16,
          "handshake");
    check(details.sdkProtocolVersion == 16 && details.sdkVersion[0] == '3', "library fields");
    check(HexlumeGetDeviceCount() == 3, "device count");
    const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(0);
    check(info != NULL && info->model[0] != '\0' && info->ledsCount > 0, "device info");
    const HexlumeLedPositions* positions = HexlumeGetLedPositionsByDeviceIndex(0);
    check(positions != NULL && positions->positionsCount == info->ledsCount &&
              positions->positions[0].width > 0.0,
          "positions");
    const int32_t led = HexlumeGetLedIdForKeyName('H');
    check(led > 0, "LED of H");
    const HexlumeLedColor red = {led, 255, 0, 0};
    check(HexlumeSetLedsColors(1, &red), "set colors");
    HexlumeLedColor back = {led, 0, 0, 0};
    check(HexlumeGetLedsColors(1, &back) && back.r == 255 && back.g == 0 && back.b == 0,
          "colors read back");
    const HexlumeLedColor blue = {led, 0, 0, 255};
    check(HexlumeSetLedsColorsAsync(1, &blue, onDone, (void*)&completion), "async queued");
    check(waitFor(&completion) == 1, "async completion");
    check(HexlumeRegisterKeypressCallback(onKey, (void*)&keyPresses), "key registration");
    say("waiting for a key\n");
    check(waitFor(&keyPresses) == 1, "key press");
    say("msvc consumer ok\n");
    ExitProcess(0);
}
