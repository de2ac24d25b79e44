// The headless list view.
#include <appsvc/listview.h>

#include <iostream>

FConsoleListView::FConsoleListView() : out(&std::cerr) {}

FConsoleListView::FConsoleListView(std::ostream& out) : out(&out) {}

void FConsoleListView::AddLine(const std::string& line) {
    *out << line << '\n';
    // The flush puts each line out at once, so a reader can follow the output even when the stream
    // is buffered.
    out->flush();
}

void FConsoleListView::SetTextAndTitle(const std::string& text, const std::string& documentTitle) {
    *out << "== " << documentTitle << ": " << text << '\n';
    out->flush();
}
