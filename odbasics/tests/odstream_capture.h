// Test helper: collects what the libraries write to the debug sink while it lives.
#pragma once

#include <odbasics/odstream.h>

#include <string>
#include <vector>

class DebugCapture {
public:
    // Passing this as context lets the static callback reach the object. The sink and context
    // received here are put back by the destructor, so nested captures must end in reverse order.
    DebugCapture() { OdSetDebugSink(&Collect, this, &m_previous, &m_previousContext); }
    ~DebugCapture() { OdSetDebugSink(m_previous, m_previousContext, nullptr, nullptr); }
    // A copy would restore the sink a second time, while the registered context still pointed at
    // the original.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    const std::vector<std::string>& Writes() const { return m_writes; }
    std::string Text() const {
        std::string all;
        for (const std::string& w : m_writes) all += w;
        return all;
    }

private:
    static void Collect(void* context, const char* text) {
        static_cast<DebugCapture*>(context)->m_writes.emplace_back(text);
    }
    std::vector<std::string> m_writes;
    OdDebugSink m_previous = nullptr;
    void* m_previousContext = nullptr;
};
