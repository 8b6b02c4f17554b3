// The process-wide settings of the picture transfer that tests and the demo
// replace: the two upload ports and the upload worker's timings. Senders
// read them when they create a worker; the defaults are the production
// values of the build configuration. Also the oldest libcurl the upload
// works with.
#pragma once

#include <QString>

// The pair of ports the upload alternates between: a repetition switches
// the first to the second and every other port to the first. "HTTP"/"Port"
// of the settings starts at the first.
class UploadPorts
{
public:
    int first;  // KV_UPLOAD_PORT of the build configuration
    int second; // KV_UPLOAD_PORT_ALT

    UploadPorts();
    UploadPorts(int first, int second);

    // The port after port: first -> second, anything else -> first.
    int next(int port) const;

    static UploadPorts current();
    static void setCurrent(const UploadPorts& ports);
    static void reset();
};

// The upload worker's timings in milliseconds.
class UploadTiming
{
public:
    // Pause before a file is sent again after a failure.
    int repeatDelayMs = 15000;
    // Time without upload progress after which a request is given up.
    int timeoutMs = 60000;
    // Time without a byte moving after which the worker reports that it
    // waits for the connection (the request goes on until the time-out).
    int stallMs = 3000;

    // A pause as the customer reads it: whole seconds, rounded up, at least 1.
    static int seconds(int ms);

    static UploadTiming current();
    static void setCurrent(const UploadTiming& timing);
    static void reset();
};

// The libcurl the upload runs on. The upload uses options of libcurl 7.85
// (the protocols as text, the callback before a request goes out); an older
// library is refused with a message instead of failing every file.
class UploadLibrary
{
public:
    static constexpr unsigned int kMinimumVersion = 0x075500; // 7.85.0
    static constexpr char kMinimumText[] = "7.85.0";

    // The version of the libcurl loaded (LIBCURL_VERSION_NUM form) and its text.
    unsigned int version = 0;
    QString versionText;
    // The TLS library libcurl runs on, as libcurl names it ("OpenSSL/3.0.19",
    // "Schannel", "SecureTransport"; in a build with several, the ones not in
    // use stand in parentheses).
    QString tlsText;

    bool supported() const { return supports(version); }
    static bool supports(unsigned int version) { return version >= kMinimumVersion; }
    // The customer's message for a library that is too old; empty when it is not.
    QString refusal() const;

    // The library loaded into the process, or the one set for it.
    static UploadLibrary current();
    static void setCurrent(const UploadLibrary& library);
    static void reset();
};
