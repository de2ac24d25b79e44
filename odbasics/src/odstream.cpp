// The debug sink, the server console, the abstract output stream and the debug-sink stream.
#include <odbasics/odstream.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

// ---- Debug sink ------------------------------------------------------------------------------

namespace {

struct DebugSinkState {
    std::recursive_mutex lock;  // recursive: a sink may itself write debug output
    OdDebugSink sink = nullptr;
    void* context = nullptr;
    int fd = -1;  // the debug file, when one is set
};

DebugSinkState& State() {
    static DebugSinkState* state = new DebugSinkState;  // lives to the end of the process
    return *state;
}

void WriteAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed diagnostic write is dropped
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void OdDebugOutput(const char* text) {
    if (!text) return;
    DebugSinkState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.sink)
        s.sink(s.context, text);
    else
        WriteAll(s.fd >= 0 ? s.fd : STDERR_FILENO, text, std::strlen(text));
}

void OdSetDebugSink(OdDebugSink sink, void* context, OdDebugSink* previousSink,
                    void** previousContext) {
    DebugSinkState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (previousSink) *previousSink = s.sink;
    if (previousContext) *previousContext = s.context;
    s.sink = sink;
    s.context = sink ? context : nullptr;
}

int OdSetDebugFile(const char* path) {
    int fd = -1;
    if (path) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
    }
    DebugSinkState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    return 0;
}

// ---- Server console --------------------------------------------------------------------------

_OdServCons::~_OdServCons() = default;

void _OdServCons::write(const char* text) {
    if (text) OdDebugOutput(text);
}

void _OdServCons::terminateLine() { write("\r\n"); }

void _OdServCons::flush() {}

OdServCons::OdServCons() : m_sink(nullptr), m_flags(OdSC_ENABLED) {}

OdServCons::OdServCons(_OdServCons* sink) : m_sink(sink), m_flags(OdSC_ENABLED) {}

OdServCons::~OdServCons() = default;

_OdServCons* OdServCons::setImplementation(_OdServCons* sink) {
    _OdServCons* previous = m_sink;
    m_sink = sink;
    return previous;
}

OdServCons& OdServCons::operator<<(const char* text) {
    if (m_sink && (m_flags & OdSC_ENABLED) && text) m_sink->write(text);
    return *this;
}

OdServCons& OdServCons::operator<<(long value) {
    printf("%ld", value);
    return *this;
}

OdServCons& OdServCons::operator<<(OdServCons& (*manipulator)(OdServCons&)) {
    return manipulator(*this);
}

void OdServCons::printf(const char* format, ...) {
    if (!m_sink || !(m_flags & OdSC_ENABLED) || !format) return;
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    m_sink->write(buffer);
}

void OdServCons::terminateLine() {
    if (m_sink && (m_flags & OdSC_ENABLED)) m_sink->terminateLine();
}

void OdServCons::flush() {
    if (m_sink && (m_flags & OdSC_ENABLED)) m_sink->flush();
}

OdServCons& endl(OdServCons& console) {
    console.terminateLine();
    console.flush();
    return console;
}

// ---- Abstract output stream ------------------------------------------------------------------

OdOutStreamStub::~OdOutStreamStub() = default;

OdOutStreamStub& endl(OdOutStreamStub& stream) { return stream.endl(); }
OdOutStreamStub& flush(OdOutStreamStub& stream) { return stream.flush(); }

OdOutStreamStub& OdOutStreamImpl::operator<<(const char* text) {
    if (text) *m_stream << text;
    return *this;
}
OdOutStreamStub& OdOutStreamImpl::operator<<(int value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(short value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(long value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(unsigned int value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(unsigned short value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(unsigned long value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(float value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(double value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(char value) { *m_stream << value; return *this; }
OdOutStreamStub& OdOutStreamImpl::operator<<(void* value) { *m_stream << value; return *this; }

OdOutStreamStub& OdOutStreamImpl::endl() {
    *m_stream << '\n';
    m_stream->flush();
    return *this;
}

OdOutStreamStub& OdOutStreamImpl::flush() {
    m_stream->flush();
    return *this;
}

// ---- Stream to the debug sink ----------------------------------------------------------------

namespace {
template <typename T>
void DebugFormat(const char* format, T value) {
    char buffer[100];
    std::snprintf(buffer, sizeof buffer, format, value);
    OdDebugOutput(buffer);
}
}  // namespace

wdbostream& wdbostream::operator<<(const char* text) {
    DebugFormat("%s", text ? text : "(null)");
    return *this;
}
wdbostream& wdbostream::operator<<(int value) { DebugFormat("%d", value); return *this; }
wdbostream& wdbostream::operator<<(unsigned int value) { DebugFormat("%u", value); return *this; }
wdbostream& wdbostream::operator<<(short value) { DebugFormat("%d", static_cast<int>(value)); return *this; }
wdbostream& wdbostream::operator<<(unsigned short value) { DebugFormat("%u", static_cast<unsigned>(value)); return *this; }
wdbostream& wdbostream::operator<<(long value) { DebugFormat("%ld", value); return *this; }
wdbostream& wdbostream::operator<<(unsigned long value) { DebugFormat("%lu", value); return *this; }
wdbostream& wdbostream::operator<<(float value) { DebugFormat("%f", static_cast<double>(value)); return *this; }
wdbostream& wdbostream::operator<<(double value) { DebugFormat("%lf", value); return *this; }
wdbostream& wdbostream::operator<<(char value) { DebugFormat("%c", static_cast<int>(value)); return *this; }
wdbostream& wdbostream::operator<<(void* value) {
    DebugFormat("0x%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(value)));
    return *this;
}
