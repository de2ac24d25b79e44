// A console implementation that keeps what is written, for the tests.
#pragma once

#include <odquery/odoqlconsole.h>

#include <string>

class CaptureConsole : public _OdOqlConsole {
public:
    void write(const char* text) override {
        if (text) this->text += text;
    }
    void flush() override { ++flushes; }
    std::string text;
    int flushes = 0;
};
