#pragma once
// The calculation's in-memory text streams. memstream formats into a character buffer that its
// caller supplies; debugstream has a buffer of its own and hands its text, line by line, to a text
// list view (the input check's findings, the batch calculation's log) when debugflush is written
// to it.
//
// Cutting: a memstream over size characters keeps at most size - 1 of them, so that a terminator
// always fits behind the text; what does not fit is dropped and the stream stays good. A text is
// complete once its writer has written std::ends; Text() terminates it at the write position in
// any case, so the buffer never holds an open-ended text.
#include <cstddef>
#include <ostream>
#include <streambuf>

class FListView;

class memstream : public std::ostream {
public:
    // Writes into buffer of size characters (terminator included) from its start. A null buffer
    // or a size of 0 takes nothing.
    memstream(char* buffer, std::size_t size);
    memstream(const memstream&) = delete;
    memstream& operator=(const memstream&) = delete;
    ~memstream() override;

    // Moves the write position to the buffer's start (the stream's error state is cleared too).
    void Rewind();
    // Terminates the text at the write position, rewinds and returns the buffer ("" for a stream
    // without buffer).
    const char* Text();
    // The number of characters written since the last rewind (a written terminator included).
    std::size_t Length() const;

protected:
    // The buffer the stream writes into: characters beyond the room are dropped, not refused.
    class CutBuffer : public std::streambuf {
    public:
        CutBuffer(char* buffer, std::size_t size);
        // Writes into buffer from now on, from its start.
        void Attach(char* buffer, std::size_t size);
        void Rewind();
        void Terminate();
        std::size_t Length() const { return static_cast<std::size_t>(pptr() - pbase()); }
        char* Start() const { return start; }

    protected:
        int_type overflow(int_type c) override;

    private:
        char* start = nullptr;
        std::size_t room = 0;  // characters that can be written, the terminator's place left out
    };

    CutBuffer cut;
};

// A diagnostic stream with a buffer of 256 characters, attached to a list view or to none.
class debugstream : public memstream {
public:
    static constexpr std::size_t kBufferSize = 256;

    // Attaches view (not owned; null: none) and empties its list.
    explicit debugstream(FListView* view = nullptr);
    ~debugstream() override;

    // The attached list view, or null.
    FListView* GetWindow() const { return view; }

    // What debugflush does: terminates the text; with a list view, adds one line per piece between
    // line breaks (an empty text adds one empty line; an empty piece after the last line break is
    // not added); rewinds. Without a list view the text is dropped.
    void Flush();

private:
    FListView* view;
    char buffer[kBufferSize];
};

// The manipulator that sends a debugstream's text to its list view; written to any other stream it
// does nothing.
std::ostream& debugflush(std::ostream& stream);
