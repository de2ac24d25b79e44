#pragma once
// Text list views: a window of a run that shows one line of text per entry (the findings of the
// input checks, the log of a batch calculation). Diagnostic streams write into one line by line.
// The program's list view implements FListView; headless use writes the lines to standard error;
// tests keep them.
#include <iosfwd>
#include <string>
#include <vector>

class FListView {
public:
    virtual ~FListView() = default;
    // Empties the list.
    virtual void Clear() = 0;
    // Adds line at the end of the list.
    virtual void AddLine(const std::string& line) = 0;
    // Sets the view's text; the view's title shows the document title with it.
    virtual void SetTextAndTitle(const std::string& text, const std::string& documentTitle) = 0;
};

// Headless list view: every line is written to the stream (standard error by default) as it comes;
// the title as "== <document title>: <text>".
class FConsoleListView : public FListView {
public:
    FConsoleListView();
    explicit FConsoleListView(std::ostream& out);
    void Clear() override {}
    void AddLine(const std::string& line) override;
    void SetTextAndTitle(const std::string& text, const std::string& documentTitle) override;

private:
    std::ostream* out;
};

// Test double: keeps the lines and the title.
class FRecordingListView : public FListView {
public:
    void Clear() override {
        lines.clear();
        ++clears;
    }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    void SetTextAndTitle(const std::string& text, const std::string& documentTitle) override {
        this->text = text;
        title = documentTitle.empty() ? text : documentTitle + " - " + text;
    }

    std::vector<std::string> lines;
    std::string text;
    std::string title;
    int clears = 0;
};
