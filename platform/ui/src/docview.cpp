// Documents, views, templates and the document manager's File commands.
#include "uiframe/docview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <filesystem>

#include <QListWidget>

#include "uiframe/application.h"
#include "uiframe/commdlg.h"
#include "uiframe/frame.h"

namespace uiframe {

namespace {

// Keeps documents and their views in step and carries out the File commands on them. A template
// builds a document and its first view. The document holds lists of views and child documents,
// while the manager holds the top-level documents and the templates. Views join their document on
// construction and leave it on destruction, and losing the last view can end the document too.
// Teardown therefore depends on order: back pointers are cleared before anything is deleted, so
// that destructors do not call back into an object that is already going away.
unsigned nextViewId = 1;

TDocManager* manager()
{
    TApplication* app = TApplication::Current();
    return app ? app->GetDocManager() : nullptr;
}

// "*.a;*.b" against the file name of path, without regard to case.
bool matchesPattern(const std::string& pattern, const std::string& name)
{
    // Simple wildcard match with * and ?.
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    // tolower needs a value in the range of unsigned char, so a negative char is converted before
    // the call.
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers where the star is and lets it match nothing at first; mark is where the
            // name resumes if that fails.
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // Backtracks by giving the last star one more character. For "*.txt" against
            // "a.b.txt", the first dot matches but 'b' fails against 't', so mark moves from 1 to
            // 2 and matching resumes at the dot in the pattern.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so whatever is left of the pattern may only be stars, which match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

// Takes the next id from the shared counter, starting at 1, and joins the document's list at the
// end. The numbers in the window titles are not refreshed here but in TDocTemplate::InitView.
TView::TView(TDocument& doc) : doc_(&doc), viewId_(nextViewId++)
{
    doc.attachView(*this);
}

TView::~TView()
{
    // doc_ is null when the document itself is deleting the view; detaching then would touch a
    // list that is being emptied.
    if (doc_)
        doc_->detachView(*this);
}

int TView::FindProperty(const std::string& name)
{
    if (name == "View Class")
        return kViewClassProperty;
    if (name == "View Name")
        return kViewNameProperty;
    return 0;
}

// Both known properties are text and constant; an index that is not known here gets no flags.
int TView::PropertyFlags(int index)
{
    if (index == kViewClassProperty || index == kViewNameProperty)
        return pfGetText | pfConstant;
    return 0;
}

const char* TView::PropertyName(int index)
{
    if (index == kViewClassProperty)
        return "View Class";
    if (index == kViewNameProperty)
        return "View Name";
    return nullptr;
}

// Returns the full length of the text, not the number of characters copied, so a caller can tell
// that its buffer was too short. A textLength of 0 returns 0 without looking at the index.
int TView::GetProperty(int index, void* dest, int textLength)
{
    if (textLength == 0)
        return 0;
    // typeid on the object gives the most derived class; the spelling of the name depends on the
    // compiler.
    if (index == kViewClassProperty)
        return CopyTextProperty(typeid(*this).name(), dest, textLength);
    if (index == kViewNameProperty)
        return CopyTextProperty(GetViewName(), dest, textLength);
    return 0;
}

// The terminator comes after the copied text, so dest must have room for textLength + 1 bytes.
// With "Untitled" and a textLength of 4, "Unti" is copied, the zero goes to dest[4] and 8 is
// returned. A null dest only measures the text.
int TView::CopyTextProperty(const char* text, void* dest, int textLength)
{
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    if (dest != nullptr && textLength > 0) {
        const size_t copied = std::min(length, static_cast<size_t>(textLength));
        std::memcpy(dest, text, copied);
        static_cast<char*>(dest)[copied] = '\0';
    }
    return static_cast<int>(length);
}

// Returns false when the view has no window to show the title.
bool TView::SetDocTitle(const std::string& title, int index)
{
    TWindow* window = GetWindow();
    return window && window->SetDocTitle(title, index);
}

// With two or more views the answer is yes without asking, since the document lives on in the
// others.
bool TView::CanClose()
{
    // Closing the last view of a document closes the document: it is asked first.
    if (doc_ && doc_->Views().size() == 1)
        return doc_->CanClose();
    return true;
}

TWindowView::TWindowView(TDocument& doc, TWindow* parent) : TWindow(parent), TView(doc) {}

// The window is asked first; if it refuses, the document is not asked and no save prompt appears.
bool TWindowView::CanClose()
{
    return TWindow::CanClose() && TView::CanClose();
}

TListView::TListView(TDocument& doc, TWindow* parent, bool multipleSelection)
    : TListBox(parent, 0, multipleSelection), TView(doc)
{
    DisableTransfer();
}

bool TListView::CanClose()
{
    return TListBox::CanClose() && TView::CanClose();
}

// The extent only grows, so it follows the widest text seen. It is recorded even when there is no
// list widget yet.
void TListView::SetExtent(int width)
{
    if (width <= extent_)
        return;
    extent_ = width;
    if (QListWidget* l = list()) {
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Every row gets the same width, which is what makes the list scroll sideways. The height
        // comes from the first row, or is 16 when that gives nothing useful.
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setSizeHint(QSize(extent_, l->sizeHintForRow(0) > 0 ? l->sizeHintForRow(0) : 16));
    }
}

int TListView::InsertString(const std::string& text, int index)
{
    int at = TListBox::InsertString(text, index);
    QListWidget* l = list();
    // The measured width has 8 pixels added as a margin. Without a widget there is no font to
    // measure, so 8 pixels a character are assumed: "Total" counts as 40.
    int width = l ? l->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 8
                  : static_cast<int>(text.size()) * 8;
    // The new row is sized here because SetExtent returns early when the text is no wider than the
    // current extent, and would leave this row without its hint.
    if (l && at >= 0 && extent_ > 0)
        l->item(at)->setSizeHint(QSize(std::max(extent_, width), l->sizeHintForRow(at)));
    SetExtent(width);
    return at;
}

// A child enters its parent's list here; the parent's destructor deletes the children still in
// that list.
TDocument::TDocument(TDocument* parent) : parent_(parent)
{
    if (parent_)
        parent_->children_.push_back(this);
}

TDocument::~TDocument()
{
    // Views go before their document; each view detaches itself.
    while (!views_.empty()) {
        // The window is fetched while the view still exists. The view is then taken off the list
        // and its doc_ cleared, so that its destructor does not call detachView on this document.
        TView* view = views_.back();
        TWindow* window = view->GetWindow();
        views_.pop_back();
        view->doc_ = nullptr;
        // A view hosted in an MDI child goes by deleting that child frame, so no empty frame is
        // left behind. Otherwise its window is deleted, or the view itself when it has none.
        if (window && window->GetParent() && dynamic_cast<TMDIChild*>(window->GetParent()))
            delete window->GetParent();
        else if (window)
            delete window;
        else
            delete view;
    }
    while (!children_.empty()) {
        TDocument* child = children_.back();
        children_.pop_back();
        // With parent_ cleared, the child's destructor does not search the list that this loop is
        // emptying.
        child->parent_ = nullptr;
        delete child;
    }
    if (parent_)
        parent_->children_.erase(std::remove(parent_->children_.begin(), parent_->children_.end(), this),
                                 parent_->children_.end());
    // Reached only while manager_ is still set. The manager clears it before its own deletes,
    // having already taken the document off its list.
    if (manager_)
        manager_->docDestroyed(*this);
}

// A child document made by TDocManager::CreateDoc has no manager_ of its own, so the search climbs
// through the parents. The last resort needs a current application that has a document manager.
TDocManager& TDocument::GetDocManager() const
{
    if (manager_)
        return *manager_;
    if (parent_)
        return parent_->GetDocManager();
    return *manager();
}

// The file name becomes the title, so "/tmp/a.txt" gives "a.txt". An empty path leaves the title
// as it was.
bool TDocument::SetDocPath(const std::string& path)
{
    path_ = path;
    if (!path.empty())
        SetTitle(std::filesystem::path(path).filename().string());
    return true;
}

void TDocument::SetTitle(const std::string& title)
{
    title_ = title;
    // A single view gets index 0, for a title without a number; three views get 1, 2 and 3 in the
    // order they were attached.
    int index = views_.size() > 1 ? 1 : 0;
    for (TView* v : views_)
        v->SetDocTitle(title_, index ? index++ : 0);
}

// A document counts as changed if its own flag is set, if a child is changed, or if a view answers
// vnIsDirty. Views can thus hold edits that the document does not know of yet.
bool TDocument::IsDirty()
{
    if (dirty_)
        return true;
    for (TDocument* c : children_)
        if (c->IsDirty())
            return true;
    return QueryViews(vnIsDirty) != nullptr;
}

bool TDocument::Open(int, const std::string& path)
{
    if (!path.empty())
        SetDocPath(path);
    open_ = true;
    return true;
}

// Children close first, and the first refusal stops the walk with this document still open;
// children before it have already been closed.
bool TDocument::Close()
{
    for (TDocument* c : children_)
        if (!c->Close())
            return false;
    open_ = false;
    return true;
}

// Children are committed before this document. The views are then told through vnCommit, with item
// 1 when forced, and the flag is cleared whatever they answer.
bool TDocument::Commit(bool force)
{
    for (TDocument* c : children_)
        if (!c->Commit(force))
            return false;
    NotifyViews(vnCommit, force ? 1 : 0);
    dirty_ = false;
    return true;
}

// Mirrors Commit. CanClose passes clear as true when the user gives up the changes; the File
// command passes false.
bool TDocument::Revert(bool clear)
{
    for (TDocument* c : children_)
        if (!c->Revert(clear))
            return false;
    NotifyViews(vnRevert, clear ? 1 : 0);
    dirty_ = false;
    return true;
}

// Yes saves, No reverts, and both return the result of that step, so a failed save keeps the
// document open. Any other answer means no. Children are asked first, each with its own prompt if
// it is changed.
bool TDocument::CanClose()
{
    for (TDocument* c : children_)
        if (!c->CanClose())
            return false;
    if (!IsDirty())
        return true;
    TApplication* app = TApplication::Current();
    std::string format = app ? app->LoadString(IDS_SAVECHANGES) : "Save changes to %s?";
    std::string name = title_.empty() ? (app ? app->LoadString(IDS_UNTITLED) : "Untitled") : title_;
    // The name is put in by plain text replacement: "Save changes to %s?" becomes "Save changes to
    // Untitled?". A format without %s is shown as it is.
    size_t at = format.find("%s");
    std::string text = at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
    TWindow* owner = app ? app->GetMainWindow() : nullptr;
    int answer = MessageBox(owner, text, app ? app->GetName() : std::string(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES)
        return Commit(false);
    if (answer == IDNO)
        return Revert(true);
    return false;
}

bool TDocument::NotifyViews(int event, intptr_t item, TView* exclude)
{
    bool any = false;
    // The loop runs over a copy because a handler may add or remove views; the find skips those
    // that have left the list meanwhile.
    for (TView* v : std::vector<TView*>(views_))
        if (v != exclude && std::find(views_.begin(), views_.end(), v) != views_.end())
            any = v->Notify(event, item) || any;
    return any;
}

// Unlike NotifyViews, this stops at the first view that answers true and returns it.
TView* TDocument::QueryViews(int event, intptr_t item, TView* exclude)
{
    for (TView* v : std::vector<TView*>(views_))
        if (v != exclude && v->Notify(event, item))
            return v;
    return nullptr;
}

void TDocument::attachView(TView& view)
{
    views_.push_back(&view);
}

void TDocument::detachView(TView& view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), &view), views_.end());
    TDocManager* m = manager_;
    // Only a top-level document goes with its last view, and not while the manager is itself
    // deleting documents, which closing_ marks.
    if (m && views_.empty() && !m->closing_ && parent_ == nullptr)
        m->viewClosing(view);
}

TDocTemplate::TDocTemplate(std::string description, std::string filter, std::string directory,
                           std::string defaultExt, long flags, DocFactory makeDoc, ViewFactory makeView)
    : description_(std::move(description)), filter_(std::move(filter)), directory_(std::move(directory)),
      defaultExt_(std::move(defaultExt)), flags_(flags), makeDoc_(std::move(makeDoc)), makeView_(std::move(makeView))
{
}

// Only the file name is compared, without its directory, and one matching pattern of the list is
// enough.
bool TDocTemplate::IsMyKindOfDoc(const std::string& path) const
{
    std::string name = std::filesystem::path(path).filename().string();
    size_t start = 0;
    // The <= lets a filter that ends in ';' give one last empty pattern, which the test below
    // skips.
    while (start <= filter_.size()) {
        size_t end = filter_.find(';', start);
        std::string pattern = filter_.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!pattern.empty() && matchesPattern(pattern, name))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The application hears of the view first, then the title, then the other views. Null is passed
// through, so a factory that yields no view is tolerated.
TView* TDocTemplate::InitView(TView* view)
{
    if (!view)
        return nullptr;
    if (TApplication* app = TApplication::Current())
        app->EvNewView(*view);
    TDocument& doc = view->GetDocument();
    // Setting the same title again renumbers the windows: when a second view arrives, the first
    // goes from index 0 to 1.
    doc.SetTitle(doc.GetTitle());
    doc.NotifyViews(vnViewOpened, static_cast<intptr_t>(view->GetViewId()), view);
    return view;
}

TView* TDocTemplate::CreateView(TDocument& doc, long)
{
    return InitView(ConstructView(doc));
}

// Returns null if the factory yields nothing or Open fails. The document is entered in the
// manager's list before Open runs.
TDocument* TDocTemplate::CreateDoc(const std::string& path, long flags)
{
    TDocManager* m = manager();
    TDocument* doc = ConstructDoc(nullptr);
    if (!doc)
        return nullptr;
    doc->SetTemplate(this);
    doc->manager_ = m;
    if (m)
        m->docs_.push_back(doc);
    if (flags & dtNewDoc) {
        TApplication* app = TApplication::Current();
        doc->SetTitle(app ? app->LoadString(IDS_UNTITLED) : "Untitled");
        if (!doc->Open(0)) {
            // Deleting is enough to undo the registration: manager_ is set, so the destructor
            // takes the document off docs_ through docDestroyed.
            delete doc;
            return nullptr;
        }
    } else {
        doc->SetDocPath(path);
        if (!doc->Open(0, path)) {
            delete doc;
            return nullptr;
        }
    }
    // Either the caller or the template can suppress the first view.
    if (!(flags & dtNoAutoView) && !(flags_ & dtNoAutoView))
        CreateView(*doc, flags);
    return doc;
}

TDocManager::TDocManager() = default;

// Each document is unlisted and loses its manager_ before it is deleted, so its destructor does
// not call back. Templates go last, because the documents were given pointers to them.
TDocManager::~TDocManager()
{
    closing_ = true;
    while (!docs_.empty()) {
        TDocument* doc = docs_.back();
        docs_.pop_back();
        doc->manager_ = nullptr;
        delete doc;
    }
    for (TDocTemplate* t : templates_)
        delete t;
}

// The manager owns the template from here on and deletes it, so it must come from new and be
// registered only once.
void TDocManager::RegisterTemplate(TDocTemplate* tpl)
{
    templates_.push_back(tpl);
}

// The first match in order of registration wins, so a template with a broad pattern such as "*.*"
// belongs after the specific ones.
TDocTemplate* TDocManager::MatchTemplate(const std::string& path) const
{
    for (TDocTemplate* t : templates_)
        if (t->IsMyKindOfDoc(path))
            return t;
    return nullptr;
}

// Without a parent the template does all the work. A child document is not entered in docs_ and
// gets no view here; it is reached through its parent.
TDocument* TDocManager::CreateDoc(TDocTemplate* tpl, const std::string& path, TDocument* parent, long flags)
{
    if (!tpl)
        return nullptr;
    if (!parent)
        return tpl->CreateDoc(path, flags);
    TDocument* doc = tpl->ConstructDoc(parent);
    if (!doc)
        return nullptr;
    doc->SetTemplate(tpl);
    if (!(flags & dtNewDoc))
        doc->SetDocPath(path);
    doc->Open(0, (flags & dtNewDoc) ? std::string() : path);
    return doc;
}

// Hidden templates are not offered, and with just one visible template no list is shown.
void TDocManager::CmFileNew()
{
    std::vector<TDocTemplate*> visible;
    for (TDocTemplate* t : templates_)
        if (!(t->GetFlags() & dtHidden))
            visible.push_back(t);
    if (visible.empty())
        return;
    TDocTemplate* chosen = visible.front();
    if (visible.size() > 1) {
        // The kinds of document in a list to choose from.
        std::vector<std::string> names;
        for (TDocTemplate* t : visible)
            names.push_back(t->GetDescription());
        TApplication* app = TApplication::Current();
        int index = ChooseItem(app ? app->GetMainWindow() : nullptr, "New", names);
        if (index < 0)
            return;
        // names was filled in the same order as visible, so the index fits both.
        chosen = visible[static_cast<size_t>(index)];
    }
    CreateDoc(chosen, {}, nullptr, dtNewDoc);
}

void TDocManager::CmFileOpen()
{
    std::string filter;
    // Each template adds a description and its patterns, each ended by a bar, as in "Text
    // files|*.txt|".
    for (TDocTemplate* t : templates_)
        if (!(t->GetFlags() & dtHidden))
            filter += t->GetDescription() + "|" + t->GetFileFilter() + "|";
    TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, filter);
    TApplication* app = TApplication::Current();
    TFileOpenDialog dialog(app ? app->GetMainWindow() : nullptr, data);
    if (dialog.Execute() != IDOK)
        return;
    // The name the user chose decides the template before the filter selected in the dialog does.
    TDocTemplate* tpl = MatchTemplate(data.FileName);
    if (!tpl && data.FilterIndex >= 1 && data.FilterIndex <= static_cast<int>(templates_.size()))
        tpl = templates_[static_cast<size_t>(data.FilterIndex - 1)];
    if (tpl)
        CreateDoc(tpl, data.FileName);
}

void TDocManager::CmFileSave()
{
    TDocument* doc = GetCurrentDoc();
    if (!doc)
        return;
    // A document that has never had a path needs one before it can be saved.
    if (doc->GetDocPath().empty()) {
        CmFileSaveAs();
        return;
    }
    doc->Commit(false);
}

void TDocManager::CmFileSaveAs()
{
    TDocument* doc = GetCurrentDoc();
    if (!doc)
        return;
    TDocTemplate* tpl = doc->GetTemplate();
    std::string filter = tpl ? tpl->GetDescription() + "|" + tpl->GetFileFilter() + "|" : std::string();
    TOpenSaveDialog::TData data(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, filter,
                                tpl ? tpl->GetDirectory() : std::string(), tpl ? tpl->GetDefaultExt() : std::string());
    data.FileName = doc->GetDocPath();
    TApplication* app = TApplication::Current();
    TFileSaveDialog dialog(app ? app->GetMainWindow() : nullptr, data);
    if (dialog.Execute() != IDOK)
        return;
    // The path is set before the commit so that saving sees the new name; the title changes with
    // it.
    doc->SetDocPath(data.FileName);
    doc->Commit(true);
}

void TDocManager::CmFileRevert()
{
    if (TDocument* doc = GetCurrentDoc())
        doc->Revert(false);
}

void TDocManager::CmFileClose()
{
    TDocument* doc = GetCurrentDoc();
    if (doc && doc->CanClose())
        CloseDoc(*doc);
}

void TDocManager::CeFileNew(TCommandEnabler& ce)
{
    ce.Enable(!templates_.empty());
}

void TDocManager::CeFileOpen(TCommandEnabler& ce)
{
    ce.Enable(!templates_.empty());
}

void TDocManager::CeFileSave(TCommandEnabler& ce)
{
    TDocument* doc = GetCurrentDoc();
    ce.Enable(doc && doc->IsDirty());
}

void TDocManager::CeFileSaveAs(TCommandEnabler& ce)
{
    ce.Enable(GetCurrentDoc() != nullptr);
}

// Reverting needs a path as well as changes, since a document without one has no file to go back
// to.
void TDocManager::CeFileRevert(TCommandEnabler& ce)
{
    TDocument* doc = GetCurrentDoc();
    ce.Enable(doc && doc->IsDirty() && !doc->GetDocPath().empty());
}

void TDocManager::CeFileClose(TCommandEnabler& ce)
{
    ce.Enable(GetCurrentDoc() != nullptr);
}

const TResponseTable* TDocManager::GetResponseTable() const
{
    // Built once, on the first call, and shared by all managers, so the returned pointer stays
    // valid.
    static const TResponseTable table(
        nullptr, {EvCommand(CM_FILENEW, &TDocManager::CmFileNew), EvCommand(CM_FILEOPEN, &TDocManager::CmFileOpen),
                  EvCommand(CM_FILESAVE, &TDocManager::CmFileSave), EvCommand(CM_FILESAVEAS, &TDocManager::CmFileSaveAs),
                  EvCommand(CM_FILEREVERT, &TDocManager::CmFileRevert), EvCommand(CM_FILECLOSE, &TDocManager::CmFileClose),
                  EvCommandEnable(CM_FILENEW, &TDocManager::CeFileNew),
                  EvCommandEnable(CM_FILEOPEN, &TDocManager::CeFileOpen),
                  EvCommandEnable(CM_FILESAVE, &TDocManager::CeFileSave),
                  EvCommandEnable(CM_FILESAVEAS, &TDocManager::CeFileSaveAs),
                  EvCommandEnable(CM_FILEREVERT, &TDocManager::CeFileRevert),
                  EvCommandEnable(CM_FILECLOSE, &TDocManager::CeFileClose)});
    return &table;
}

// Goes from the main window's MDI client to the active child and its client window, then looks for
// the view that owns this window. The result is null if the main window's client is not a
// TMDIClient, and child documents are not searched.
TDocument* TDocManager::GetCurrentDoc() const
{
    TApplication* app = TApplication::Current();
    if (!app || !app->GetMainWindow())
        return nullptr;
    auto* client = dynamic_cast<TMDIClient*>(app->GetMainWindow()->GetClientWindow());
    TMDIChild* child = client ? client->GetActiveMDIChild() : nullptr;
    TWindow* window = child ? child->GetClientWindow() : nullptr;
    if (!window)
        return nullptr;
    for (TDocument* doc : docs_)
        for (TView* v : doc->Views())
            if (v->GetWindow() == window)
                return doc;
    return nullptr;
}

// Stops at the first refusal; documents asked before it may already have been saved or reverted.
bool TDocManager::CanClose()
{
    for (TDocument* doc : std::vector<TDocument*>(docs_))
        if (!doc->CanClose())
            return false;
    return true;
}

// Does not ask the user: callers check CanClose first, as CmFileClose does. The reference is
// dangling after the return.
bool TDocManager::CloseDoc(TDocument& doc)
{
    doc.Close();
    closing_ = true;
    docs_.erase(std::remove(docs_.begin(), docs_.end(), &doc), docs_.end());
    doc.manager_ = nullptr;
    delete &doc;
    closing_ = false;
    return true;
}

void TDocManager::viewClosing(TView& view)
{
    // The last view of a document went: the document goes too (it was asked by the view's CanClose).
    TDocument* doc = nullptr;
    // A document whose template has dtNoAutoView may properly be without views, so it is passed
    // over.
    for (TDocument* d : docs_)
        if (d->Views().empty() && (d->GetTemplate() == nullptr || !(d->GetTemplate()->GetFlags() & dtNoAutoView)))
            doc = d;
    if (doc) {
        doc->Close();
        // Unlisted and cut off from the manager before the delete, in the same order as in
        // CloseDoc.
        docs_.erase(std::remove(docs_.begin(), docs_.end(), doc), docs_.end());
        doc->manager_ = nullptr;
        delete doc;
    }
}

// Erasing a document that is no longer in the list does nothing.
void TDocManager::docDestroyed(TDocument& doc)
{
    docs_.erase(std::remove(docs_.begin(), docs_.end(), &doc), docs_.end());
}

bool TDocManager::SetTimer(unsigned id, unsigned milliseconds)
{
    // The callback holds this, so the timers must not outlive the manager.
    timers_.Set(id, milliseconds, [this](unsigned timerId) { EvTimer(timerId); });
    return true;
}

bool TDocManager::KillTimer(unsigned id)
{
    return timers_.Kill(id);
}

} // namespace uiframe
