// memstream, debugstream and debugflush (see calcsnd/calcstream.h).
#include <calcsnd/calcstream.h>

#include <appsvc/listview.h>

#include <string>

// ---- the cutting buffer ----

memstream::CutBuffer::CutBuffer(char* buffer, std::size_t size) { Attach(buffer, size); }

void memstream::CutBuffer::Attach(char* buffer, std::size_t size) {
    start = buffer != nullptr && size > 0 ? buffer : nullptr;
    room = start != nullptr ? size - 1 : 0;
    Rewind();
}

void memstream::CutBuffer::Rewind() {
    if (start == nullptr) {
        setp(nullptr, nullptr);
        return;
    }
    setp(start, start + room);
}

void memstream::CutBuffer::Terminate() {
    if (start != nullptr) *pptr() = '\0';  // pptr() <= start + room: the terminator's place
}

memstream::CutBuffer::int_type memstream::CutBuffer::overflow(int_type c) {
    // The put area is full: the character is dropped, and the stream stays good so that its
    // writer can go on (and end the text) without testing each write.
    return traits_type::not_eof(c);
}

// ---- memstream ----

memstream::memstream(char* buffer, std::size_t size) : std::ostream(nullptr), cut(buffer, size) {
    rdbuf(&cut);
}

memstream::~memstream() = default;

void memstream::Rewind() {
    cut.Rewind();
    clear();
}

const char* memstream::Text() {
    cut.Terminate();
    Rewind();
    return cut.Start() != nullptr ? cut.Start() : "";
}

std::size_t memstream::Length() const { return cut.Length(); }

// ---- debugstream ----

debugstream::debugstream(FListView* listView)
    : memstream(nullptr, 0), view(listView), buffer{} {
    // The base is made before the buffer member exists; the buffer is attached now.
    cut.Attach(buffer, kBufferSize);
    if (view != nullptr) view->Clear();
}

debugstream::~debugstream() = default;

void debugstream::Flush() {
    cut.Terminate();
    if (view != nullptr) {
        const std::string text(buffer);
        if (text.empty()) {
            view->AddLine(std::string());
        } else {
            std::size_t from = 0;
            for (;;) {
                const std::size_t lineEnd = text.find('\n', from);
                if (lineEnd == std::string::npos) {
                    if (from < text.size()) view->AddLine(text.substr(from));
                    break;
                }
                view->AddLine(text.substr(from, lineEnd - from));
                from = lineEnd + 1;
            }
        }
    }
    Rewind();
}

std::ostream& debugflush(std::ostream& stream) {
    if (auto* debug = dynamic_cast<debugstream*>(&stream)) debug->Flush();
    return stream;
}
