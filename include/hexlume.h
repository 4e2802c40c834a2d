/*
 * Hexlume: drive the RGB lighting of the peripherals that the lighting host
 * service on this machine manages (keyboards with per-key LEDs, mice, LED
 * controllers with fans and strips).
 *
 * Every call but HexlumeGetLastError and HexlumeSetLedsColorsBufferByDeviceIndex
 * becomes one request to the host service, which answers it. Start with
 * HexlumePerformProtocolHandshake; call it again to reconnect after the host
 * went away.
 *
 * Errors. Each function reports through its result and the calling thread's
 * last error (HexlumeGetLastError). Unless a function says otherwise, these
 * hold for all of them:
 *   - ErrNoHandshake      no handshake has succeeded in this process yet;
 *   - ErrHostUnreachable  no connection, the connection is broken, or the
 *                         host gave no reply (time-out: 5000 ms each way);
 *   - ErrProtocolMismatch the host's protocol version is below the minimum the
 *                         function names;
 *   - ErrInvalidArgument  an argument failed its check, or a query's reply
 *                         held no usable answer;
 *   - any other value     the host's own "errorCode", passed on unchanged.
 * The checks run in a fixed order per function; the first failing check
 * decides the error and nothing is sent.
 *
 * Memory. Every record, array and text that a function returns belongs to the
 * library: never free or modify it. It stays valid until the library is
 * unloaded, and each successful call returns new storage: two calls give two
 * addresses, and memory grows with the number of query calls, by design. The
 * query functions below say what each call keeps. To keep memory flat, query
 * once and keep the pointer; query again only after a device event
 * (EventDeviceConnectionChanged, see HexlumeSubscribeForEvents) or a new
 * handshake.
 *
 * Threads. Any function may be called from any thread, also concurrently;
 * requests from several threads reach the host one at a time. The last error
 * is per thread. Callbacks run on library threads (see each callback type);
 * inside a callback HexlumeGetLastError reads that library thread's value.
 *
 * Lifetime. Leaving main, exit() (also from inside a callback) and unloading
 * the library end its threads within about 2 s. Once that end has begun,
 * every function fails with ErrHostUnreachable. Work queued before it is sent
 * by the workers' last cycle and its callbacks are called, except when the
 * end runs on a library thread (exit() inside a callback): then no further
 * callback is called at all. On Linux, dlclose
 * returns only after every library thread has ended, so no callback runs
 * after it; never unload the library from inside one of its own callbacks
 * (the callback would return into unloaded code). On Windows, once the DLL
 * has started a thread it stays loaded until the process exits, whatever
 * FreeLibrary is called: callbacks already registered keep being called.
 * A key-press callback cannot be removed: the code it points to (a plugin
 * DLL, say) must stay loaded for as long as the library may call it.
 * fork (POSIX): the child starts afresh. Every function but the handshake
 * fails there with ErrNoHandshake until the child makes its own handshake;
 * the parent's connection and callbacks are not disturbed. A child forked
 * inside a library callback ends with exit(0) when that callback returns.
 *
 * Records follow the C layout rules of the platform; bool is one byte.
 * This header compiles as C99 and as C++.
 */
#ifndef HEXLUME_H
#define HEXLUME_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(HEXLUME_STATIC)
#define HEXLUME_API
#else
#define HEXLUME_API __declspec(dllimport)
#endif
#else
#define HEXLUME_API __attribute__((visibility("default")))
#endif

/* Enumerations are 32-bit signed integers in C and C++ alike. */
#ifdef __cplusplus
#define HEXLUME_ENUM(name) enum name : int32_t
#else
#define HEXLUME_ENUM(name) enum name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The library's version text and the protocol version it speaks. */
#define HEXLUME_VERSION "3.0.464"
#define HEXLUME_PROTOCOL_VERSION 16

/**
 * Result codes. A thread's last error may also hold any code that the host
 * sent as "errorCode" (ErrFromHost is one such code; the library never sets
 * it by itself).
 */
typedef HEXLUME_ENUM(HexlumeError){
    ErrSuccess = 0,
    ErrHostUnreachable = 1,
    ErrFromHost = 2,
    ErrNoHandshake = 3,
    ErrProtocolMismatch = 4,
    ErrInvalidArgument = 5,
} HexlumeError;

/* The records keep the platform's natural layout also in a Visual C++ project
 * built with another packing (/Zp1 and the like). */
#if defined(_MSC_VER)
#pragma pack(push, 8)
#endif

/** What the handshake learnt; returned by value. */
typedef struct HexlumeProtocolDetails {
    const char* sdkVersion;        /* "3.0.464"; owned by the library */
    const char* serverVersion;     /* host's version text; NULL when none. A
                                      new copy per successful handshake, valid
                                      until unload */
    int32_t sdkProtocolVersion;    /* 16 */
    int32_t serverProtocolVersion; /* host's protocol version; 0 when none */
    bool breakingChanges;          /* asked only of hosts above version 16 */
} HexlumeProtocolDetails;

/** One device attached to a channel of an LED controller. */
typedef struct HexlumeChannelDeviceInfo {
    int32_t type;
    int32_t deviceLedCount;
} HexlumeChannelDeviceInfo;

/** One channel of an LED controller. */
typedef struct HexlumeChannelInfo {
    int32_t totalLedsCount;
    int32_t devicesCount;                     /* entries in devices */
    const HexlumeChannelDeviceInfo* devices;  /* NULL when devicesCount is 0 */
} HexlumeChannelInfo;

typedef struct HexlumeChannelsInfo {
    int32_t channelsCount;             /* entries in channels */
    const HexlumeChannelInfo* channels; /* NULL when channelsCount is 0 */
} HexlumeChannelsInfo;

/** A device as the host describes it; the library copies, never interprets. */
typedef struct HexlumeDeviceInfo {
    int32_t type;
    const char* model; /* never NULL; "" when the host sent none */
    int32_t physicalLayout;
    int32_t logicalLayout;
    int32_t capsMask;
    int32_t ledsCount;
    HexlumeChannelsInfo channels;
    char deviceId[128]; /* NUL-terminated; a longer id is cut to 127 bytes */
} HexlumeDeviceInfo;

/** Where one LED lies; the four measures are whole numbers. */
typedef struct HexlumeLedPosition {
    int32_t ledId;
    double top;
    double left;
    double height;
    double width;
} HexlumeLedPosition;

typedef struct HexlumeLedPositions {
    int32_t positionsCount;              /* entries in positions */
    const HexlumeLedPosition* positions; /* NULL when the host sent no positions */
} HexlumeLedPositions;

/**
 * The color of one LED. ledId is the host's LED identifier (0 to 1707);
 * r, g and b are 0 to 255. Values are checked as unsigned numbers, so any
 * negative value is rejected.
 */
typedef struct HexlumeLedColor {
    int32_t ledId;
    int32_t r;
    int32_t g;
    int32_t b;
} HexlumeLedColor;

/** Access asked for or given back; control is the only kind. */
typedef HEXLUME_ENUM(HexlumeAccessMode){
    AccessModeControl = 0,
} HexlumeAccessMode;

typedef HEXLUME_ENUM(HexlumeEventId){
    EventDeviceConnectionChanged = 1,
    EventKeyPress = 2,
} HexlumeEventId;

typedef struct HexlumeDeviceConnectionEvent {
    char deviceId[128]; /* NUL-terminated; a longer id is cut to 127 bytes */
    bool isConnected;
} HexlumeDeviceConnectionEvent;

typedef struct HexlumeKeyEvent {
    char deviceId[128]; /* NUL-terminated; a longer id is cut to 127 bytes */
    int32_t vendorKey;
    bool pressed;
} HexlumeKeyEvent;

/**
 * An event handed to a HexlumeEventCallback. The record and its payload live
 * only for the time of the callback: copy what you want to keep.
 */
typedef struct HexlumeEvent {
    HexlumeEventId id;
    union {
        const HexlumeDeviceConnectionEvent* deviceConnectionEvent; /* id 1 */
        const HexlumeKeyEvent* keyEvent;                           /* id 2 */
    } payload;
} HexlumeEvent;

#if defined(_MSC_VER)
#pragma pack(pop)
#endif

/**
 * Completion of an asynchronous color request: result is the host's
 * "result" (false when no reply came), error the host's "errorCode" or
 * ErrHostUnreachable. Runs on the library's worker thread of the function
 * that queued it, in the order the calls were accepted, with no library lock
 * held: it may call any function.
 */
typedef void (*HexlumeAsyncCallback)(void* context, bool result, HexlumeError error);

/**
 * A key went down (pressed true) or up. Runs on the connection's
 * notification thread, one notification at a time, while the library holds
 * its notification lock: registering, subscribing or unsubscribing from
 * another thread waits until the callback returns. The callback itself may
 * call any function, these three included (a callback registered from
 * inside a delivery is called from the next notification on). Keep it
 * short: notifications queue up behind it.
 */
typedef void (*HexlumeKeyPressCallback)(void* context, int32_t vendorKey, bool pressed);

/** A device connection change or a key event; same thread rules as above. */
typedef void (*HexlumeEventCallback)(void* context, const HexlumeEvent* event);

/* ------------------------------------------------------------------------ */
/* Connection                                                               */

/**
 * Connects to the host when there is no live connection (or it broke), sends
 * the library's protocol version and learns the host's. A live connection is
 * reused. A connection that breaks during the exchange is replaced once and
 * the request sent again once.
 *
 * Returns the protocol details by value. On failure (no host, no reply) the
 * host's fields are empty (serverVersion NULL, serverProtocolVersion 0,
 * breakingChanges false) and the last error is ErrHostUnreachable; otherwise
 * ErrSuccess. Any reply counts as success, with the fields it carries.
 * A reconnection forgets the registered key-press callbacks (register them
 * again); the event subscription callback is kept but must be subscribed
 * again on the new connection.
 *
 * Blocks every other thread's requests while it runs (up to the pipe waits
 * and the 5000 ms time-outs).
 */
HEXLUME_API HexlumeProtocolDetails HexlumePerformProtocolHandshake(void);

/** The calling thread's last error; 0 on a thread that never called. Never fails,
    takes no lock, changes nothing. */
HEXLUME_API HexlumeError HexlumeGetLastError(void);

/* ------------------------------------------------------------------------ */
/* Devices and layouts                                                      */

/**
 * Number of devices, or -1 on failure. Checks: handshake, connection. The host's
 * "errorCode" is not read: with any reply the last error is ErrSuccess.
 */
HEXLUME_API int32_t HexlumeGetDeviceCount(void);

/**
 * The device's description, or NULL. Checks: handshake, deviceIndex >= 0
 * (ErrInvalidArgument), connection. ErrInvalidArgument also when the host
 * answered without a device (an index beyond its devices).
 *
 * Kept per successful call until unload: the record (176 bytes), the model
 * text, 16 bytes per channel and 8 per attached device, in one block for a
 * reply of the host's usual shape, plus about 16 bytes of bookkeeping per
 * block: some 280 bytes for a controller with two channels and five devices.
 * A failed call keeps nothing.
 */
HEXLUME_API const HexlumeDeviceInfo* HexlumeGetDeviceInfo(int32_t deviceIndex);

/**
 * Positions of every LED the host reports (ids outside 1..1707 are left
 * out), or NULL on failure. Checks: handshake, connection. A reply without
 * positions gives a record with positionsCount 0.
 *
 * Kept per successful call until unload: the record (16 bytes) and 40 bytes
 * per position, plus about 32 bytes of bookkeeping: some 68 kB for 1707 LEDs.
 * The layout changes only with the devices, so query it once and again after
 * a device event.
 */
HEXLUME_API const HexlumeLedPositions* HexlumeGetLedPositions(void);

/**
 * Positions of one device's LEDs, or NULL. Checks: handshake, deviceIndex >= 0,
 * connection, host protocol version 3. A non-zero host "errorCode" is stored
 * and NULL returned.
 *
 * Kept per successful call until unload: as HexlumeGetLedPositions, for this
 * device's positions (40 bytes each, plus about 48 bytes per call). A failed
 * call keeps nothing.
 */
HEXLUME_API const HexlumeLedPositions* HexlumeGetLedPositionsByDeviceIndex(int32_t deviceIndex);

/**
 * LED id of the key with that letter (A to Z or a to z), or 0. Checks:
 * handshake, the letter (ErrInvalidArgument), connection.
 */
HEXLUME_API int32_t HexlumeGetLedIdForKeyName(char keyName);

/**
 * Reads a boolean device property into *value. Checks: value not NULL
 * (ErrInvalidArgument, even before the handshake check), handshake, host
 * protocol version 6, deviceIndex >= 0, propertyId has bit 0x1000,
 * connection. Returns true when the reply carried a "result" (then *value
 * is set); the last error is the host's "errorCode", so true may come with a
 * non-zero error and false with ErrSuccess.
 */
HEXLUME_API bool HexlumeGetBoolPropertyValue(int32_t deviceIndex, int32_t propertyId, bool* value);

/** As HexlumeGetBoolPropertyValue for an integer property: propertyId must have
    bit 0x2000. */
HEXLUME_API bool HexlumeGetInt32PropertyValue(int32_t deviceIndex, int32_t propertyId,
                                              int32_t* value);

/* ------------------------------------------------------------------------ */
/* Colors                                                                  */

/**
 * Sets the colors of count LEDs. Checks: handshake; count > 0, colors in
 * range, LED ids 0..1707 without duplicates, colors not NULL
 * (ErrInvalidArgument); connection. Returns the host's "result"; the last
 * error is the host's "errorCode".
 */
HEXLUME_API bool HexlumeSetLedsColors(int32_t count, const HexlumeLedColor* colors);

/**
 * Queues colors and returns at once; a library worker sends everything
 * queued within its 10 ms period as one request (the latest color of each
 * LED wins) and then calls every queued callback with the one answer.
 * Checks: handshake; the colors as for HexlumeSetLedsColors. The connection
 * is not checked here: a missing host reaches the callback as (false,
 * ErrHostUnreachable), and so does a cycle whose request could not be built
 * or sent: every queued callback is called exactly once. Returns true with
 * ErrSuccess once queued. callback may be NULL. Never takes the connection
 * lock on the calling thread.
 */
HEXLUME_API bool HexlumeSetLedsColorsAsync(int32_t count, const HexlumeLedColor* colors,
                                           HexlumeAsyncCallback callback, void* context);

/**
 * Reads the current colors of count LEDs across all devices: the ledId of
 * each record is sent, and on success r, g and b are overwritten by
 * position. Checks: handshake, host protocol version 4, count > 0 and LED
 * ids 0..1707 without duplicates, colors not NULL, connection. False with
 * ErrInvalidArgument when the reply is unusable or holds another number of
 * records; the array is then untouched.
 */
HEXLUME_API bool HexlumeGetLedsColors(int32_t count, HexlumeLedColor* colors);

/** As HexlumeGetLedsColors for one device. Needs host protocol version 5 and
    deviceIndex >= 0. */
HEXLUME_API bool HexlumeGetLedsColorsByDeviceIndex(int32_t deviceIndex, int32_t count,
                                                   HexlumeLedColor* colors);

/**
 * Buffers colors for one device, to be sent by the next flush; a later
 * color for the same LED replaces the earlier one. Sends nothing. Checks:
 * handshake, host protocol version 5, deviceIndex >= 0 and the colors as
 * for HexlumeSetLedsColors, connection. On success the last error is left as
 * it was.
 */
HEXLUME_API bool HexlumeSetLedsColorsBufferByDeviceIndex(int32_t deviceIndex, int32_t count,
                                                         const HexlumeLedColor* colors);

/**
 * Sends the whole buffer in one request and empties it (also when the
 * request fails). Checks: handshake, host protocol version 5, connection.
 * Returns the host's "result"; the last error is the host's "errorCode".
 */
HEXLUME_API bool HexlumeSetLedsColorsFlushBuffer(void);

/**
 * Takes the buffer at once and queues its flush; a library worker sends it
 * within its 10 ms period. Flushes queued within one period are merged
 * device by device and LED by LED (the later color wins), so every buffered
 * color is sent once. Checks: handshake, host protocol version 5. Returns
 * true with ErrSuccess once queued; the callback (may be NULL) gets the
 * answer.
 */
HEXLUME_API bool HexlumeSetLedsColorsFlushBufferAsync(HexlumeAsyncCallback callback,
                                                      void* context);

/* ------------------------------------------------------------------------ */
/* Control and layer priority                                               */

/**
 * Asks the host for control of the lighting. Checks: handshake, accessMode
 * is AccessModeControl (ErrInvalidArgument), connection. Returns the host's
 * "result"; the last error is ErrSuccess with any reply (a refusal shows
 * only as false).
 */
HEXLUME_API bool HexlumeRequestControl(HexlumeAccessMode accessMode);

/**
 * Gives control back. Checks: handshake, connection, accessMode, host
 * protocol version 2. Returns the host's "result"; the last error is the
 * host's "errorCode".
 */
HEXLUME_API bool HexlumeReleaseControl(HexlumeAccessMode accessMode);

/**
 * Sets the priority (0 to 255) of this client's lighting layer. Checks:
 * handshake, connection, host protocol version 4, the range. Returns the
 * host's "result"; the last error is the host's "errorCode".
 */
HEXLUME_API bool HexlumeSetLayerPriority(int32_t layerPriority);

/* ------------------------------------------------------------------------ */
/* Notifications                                                            */

/**
 * Adds a key-press callback (the same one twice is called twice) and starts
 * the notification channel if it does not run yet. Checks: handshake,
 * callback not NULL, connection, host protocol version 4. Returns false when
 * the host refused the channel (its code) or did not answer
 * (ErrHostUnreachable); the callback is then not registered and never
 * called. Registered callbacks are forgotten when a handshake has to
 * reconnect: none is called after that handshake. There is no way to remove
 * one otherwise (see Lifetime above).
 */
HEXLUME_API bool HexlumeRegisterKeypressCallback(HexlumeKeyPressCallback callback, void* context);

/**
 * Sets the one event callback (replacing an earlier one) and asks the host
 * for events. Checks: handshake, callback not NULL, connection, host
 * protocol version 11. Returns true when the host took the subscription
 * (its "errorCode" 0); a refusal stores the host's code and returns false,
 * no reply ErrHostUnreachable. On false the previous callback and context
 * stay as they were and the refused callback is never called.
 */
HEXLUME_API bool HexlumeSubscribeForEvents(HexlumeEventCallback callback, void* context);

/**
 * Clears the event callback first, whatever follows: once this returns, the
 * old callback is not called again. Then checks handshake, connection and
 * host protocol version 11, and tells the host when the notification channel
 * runs. True when the host took it or there was nothing to unsubscribe.
 */
HEXLUME_API bool HexlumeUnsubscribeFromEvents(void);

#ifdef __cplusplus
}
#endif

#endif /* HEXLUME_H */
