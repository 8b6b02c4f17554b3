// The process-wide settings of the picture transfer that tests and the demo
// replace: the two upload ports and the upload worker's timings. Senders
// read them when they create a worker; the defaults are the production
// values of the build configuration.
#pragma once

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

    static UploadTiming current();
    static void setCurrent(const UploadTiming& timing);
    static void reset();
};
