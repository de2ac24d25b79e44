#pragma once
// Documents and views: the document manager with its templates and the File commands, documents
// (path, title, dirty flag, open/close/commit/revert, child documents, notifications to their
// views) and views (a window that shows a document), with the list-box view TListView.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiframe/application.h"
#include "uiframe/controls.h"
#include "uiframe/window.h"

namespace uiframe {

class TDocManager;
class TDocTemplate;
class TDocument;
class TView;

// File command ids handled by the document manager.
constexpr uint32_t CM_FILENEW = 24331;
constexpr uint32_t CM_FILEOPEN = 24332;
constexpr uint32_t CM_FILESAVE = 24333;
constexpr uint32_t CM_FILESAVEAS = 24334;
constexpr uint32_t CM_FILEREVERT = 24335;
constexpr uint32_t CM_FILECLOSE = 24336;

// CreateDoc flags; template flags.
constexpr long dtNewDoc = 0x80000000;
constexpr long dtAutoDelete = 0x0001;
constexpr long dtNoAutoView = 0x0002;
constexpr long dtHidden = 0x0008;
constexpr long dtOverwritePrompt = 0x0100;
constexpr long dtFileMustExist = 0x1000;

// Notification events.
constexpr int vnViewOpened = 1;
constexpr int vnViewClosed = 2;
constexpr int vnDocOpened = 3;
constexpr int vnDocClosed = 4;
constexpr int vnCommit = 5;
constexpr int vnRevert = 6;
constexpr int vnIsDirty = 7;
constexpr int vnIsWindow = 8;
constexpr int vnCustomBase = 100;

// View properties asked by the framework and the program.
struct TViewProperty {
    int index;
    std::string name;
};

// Property flags (PropertyFlags): readable as text, readable as data, constant, settable.
constexpr int pfGetText = 0x01;
constexpr int pfGetBinary = 0x02;
constexpr int pfConstant = 0x04;
constexpr int pfSettable = 0x08;

// The properties every view has: 1 "View Class" (the view's class name, text) and 2 "View Name"
// (GetViewName, text); a view class adds its own from TView::NextViewProperty on.
constexpr int kViewClassProperty = 1;
constexpr int kViewNameProperty = 2;

// A view: shows a document. The document owns its views; a view's window goes with the view.
class TView : public virtual TEventHandler {
public:
    explicit TView(TDocument& doc);
    ~TView() override;

    TDocument& GetDocument() const { return *doc_; }
    virtual const char* GetViewName() const = 0;
    // The window of the view; null for a view without one.
    virtual TWindow* GetWindow() = 0;
    // Sets the caption of the view's window (its MDI child's) from the document's title; views that
    // are windows take TWindow::SetDocTitle.
    virtual bool SetDocTitle(const std::string& title, int index);
    unsigned GetViewId() const { return viewId_; }

    // A notification from the document. → true when the view handled (answered) it; the default
    // answers vnIsDirty with false and nothing else.
    virtual bool Notify(int event, intptr_t item) { return false; }

    // Properties, by index from 1. The property protocol: GetProperty with textLength 0 asks for
    // the value as data (written to dest, the size of the value's type) and answers 0 or the size
    // written; with textLength > 0 it asks for text: at most textLength characters and a NUL after
    // them go to dest (which holds textLength + 1), and the answer is the full length of the text.
    static constexpr int NextViewProperty = 3;
    // The number of properties (the highest index).
    virtual int PropertyCount() { return NextViewProperty - 1; }
    // The index of the named property; 0 when there is none.
    virtual int FindProperty(const std::string& name);
    // The pf* flags of a property; 0 for an unknown index.
    virtual int PropertyFlags(int index);
    // The name of a property; null for an unknown index.
    virtual const char* PropertyName(int index);
    // The default knows 1 and 2 as text; anything else answers 0.
    virtual int GetProperty(int index, void* dest, int textLength);
    // → true when the property was set; no property of a plain view is settable.
    virtual bool SetProperty(int index, const void* source) { return false; }
    // Copies text as a text property: at most textLength characters and a NUL. → the full length.
    static int CopyTextProperty(const char* text, void* dest, int textLength);
    // Asked before the view's window closes.
    virtual bool CanClose();

private:
    friend class TDocument;
    TDocument* doc_;
    unsigned viewId_;
};

// A view that is a window of its own (the view is the window's object).
class TWindowView : public TWindow, public TView {
public:
    TWindowView(TDocument& doc, TWindow* parent = nullptr);
    const char* GetViewName() const override { return "Window View"; }
    TWindow* GetWindow() override { return this; }
    bool CanClose() override;
    bool SetDocTitle(const std::string& title, int index) override { return TWindow::SetDocTitle(title, index); }
    const TResponseTable* GetResponseTable() const override { return TWindow::GetResponseTable(); }
};

// A list box that is a view of a document; with multipleSelection several lines can be selected.
class TListView : public TListBox, public TView {
public:
    TListView(TDocument& doc, TWindow* parent = nullptr, bool multipleSelection = false);
    const char* GetViewName() const override { return "List View"; }
    TWindow* GetWindow() override { return this; }
    bool CanClose() override;
    // Widens the horizontal scroll extent to hold a line of width pixels.
    void SetExtent(int width);
    int GetExtent() const { return extent_; }
    // Inserts a line at the end (index -1) or before index, widening the extent for it. → its index.
    int InsertString(const std::string& text, int index = -1);
    bool SetDocTitle(const std::string& title, int index) override { return TListBox::SetDocTitle(title, index); }
    const TResponseTable* GetResponseTable() const override { return TListBox::GetResponseTable(); }

private:
    int extent_ = 0;
};

// A document: data shown by views. The document manager owns documents; a parent document owns its
// child documents.
class TDocument : public TEventHandler {
public:
    explicit TDocument(TDocument* parent = nullptr);
    ~TDocument() override;

    TDocManager& GetDocManager() const;
    TDocTemplate* GetTemplate() const { return template_; }
    void SetTemplate(TDocTemplate* tpl) { template_ = tpl; }
    TDocument* GetParentDoc() const { return parent_; }
    const std::vector<TDocument*>& ChildDocs() const { return children_; }

    const std::string& GetDocPath() const { return path_; }
    virtual bool SetDocPath(const std::string& path);
    const std::string& GetTitle() const { return title_; }
    // Sets the title and the captions of the views (numbered when there are several).
    virtual void SetTitle(const std::string& title);

    // Dirty when the document or a child document has changes.
    virtual bool IsDirty();
    void SetDirty(bool dirty = true) { dirty_ = dirty; }
    virtual bool IsOpen() { return open_; }
    // Opens the document's data (path: the document path when empty). The default marks it open.
    virtual bool Open(int mode, const std::string& path = {});
    virtual bool Close();
    // Writes the changes: the children first, then vnCommit to the views; clears the dirty flag.
    virtual bool Commit(bool force = false);
    // Drops the changes: the children first, then vnRevert to the views; clears the dirty flag.
    virtual bool Revert(bool clear = false);
    // Asks the save question when the document is dirty (Yes commits, No reverts, Cancel keeps it
    // open). → false for Cancel or a failed commit.
    virtual bool CanClose();

    // Sends event with item to every view except exclude, in the order they were made;
    // synchronous. → true when at least one view handled it.
    bool NotifyViews(int event, intptr_t item = 0, TView* exclude = nullptr);
    // → the first view (except exclude) that answers event with true; null when none does.
    TView* QueryViews(int event, intptr_t item = 0, TView* exclude = nullptr);

    const std::vector<TView*>& Views() const { return views_; }
    TView* GetViewList() const { return views_.empty() ? nullptr : views_.front(); }

private:
    friend class TView;
    friend class TDocManager;
    friend class TDocTemplate;
    void attachView(TView& view);
    void detachView(TView& view);

    TDocument* parent_;
    TDocTemplate* template_ = nullptr;
    TDocManager* manager_ = nullptr;
    std::vector<TDocument*> children_;
    std::vector<TView*> views_;
    std::string path_;
    std::string title_;
    bool dirty_ = false;
    bool open_ = false;
};

// How to make a document and its view: description, file filter ("*.run"), default directory and
// extension, flags, and the two factories.
class TDocTemplate {
public:
    // The document factory gets the parent document (null for a top-level one) and passes it to the
    // document's constructor.
    using DocFactory = std::function<TDocument*(TDocument* parent)>;
    using ViewFactory = std::function<TView*(TDocument& doc)>;

    TDocTemplate(std::string description, std::string filter, std::string directory, std::string defaultExt,
                 long flags, DocFactory makeDoc, ViewFactory makeView);
    virtual ~TDocTemplate() = default;

    const std::string& GetDescription() const { return description_; }
    const std::string& GetFileFilter() const { return filter_; }
    const std::string& GetDirectory() const { return directory_; }
    const std::string& GetDefaultExt() const { return defaultExt_; }
    long GetFlags() const { return flags_; }
    // True when path matches one of the filter's patterns ("*.a;*.b").
    bool IsMyKindOfDoc(const std::string& path) const;

    virtual TDocument* ConstructDoc(TDocument* parent) { return makeDoc_(parent); }
    virtual TView* ConstructView(TDocument& doc) { return makeView_(doc); }
    // Makes a view of doc and tells the application (which puts it into a frame). → the view, null
    // when the factory made none.
    virtual TView* InitView(TView* view);
    // Makes a document (flags: dtNewDoc for a new one, else opening path) with its view (unless
    // dtNoAutoView). → the document, null when opening failed.
    virtual TDocument* CreateDoc(const std::string& path, long flags = 0);
    TView* CreateView(TDocument& doc, long flags = 0);

private:
    std::string description_, filter_, directory_, defaultExt_;
    long flags_;
    DocFactory makeDoc_;
    ViewFactory makeView_;
};

// The document manager: the templates, the open documents and the File commands (New, Open, Save,
// Save As, Revert, Close with their enablers). The current document is the one of the active view.
class TDocManager : public TEventHandler {
public:
    TDocManager();
    ~TDocManager() override;

    // The manager owns the template from here on.
    void RegisterTemplate(TDocTemplate* tpl);
    const std::vector<TDocTemplate*>& Templates() const { return templates_; }
    // The first template whose filter matches path; null when none.
    TDocTemplate* MatchTemplate(const std::string& path) const;

    // Makes a document with tpl (see TDocTemplate::CreateDoc).
    TDocument* CreateDoc(TDocTemplate* tpl, const std::string& path, TDocument* parent = nullptr, long flags = 0);
    // Makes (or opens) a document and its view. New: the only template, or the one chosen in a
    // list when there are several; Open: the file chosen in the open dialog.
    virtual void CmFileNew();
    virtual void CmFileOpen();
    virtual void CmFileSave();
    virtual void CmFileSaveAs();
    virtual void CmFileRevert();
    virtual void CmFileClose();
    void CeFileNew(TCommandEnabler& ce);
    void CeFileOpen(TCommandEnabler& ce);
    void CeFileSave(TCommandEnabler& ce);
    void CeFileSaveAs(TCommandEnabler& ce);
    void CeFileRevert(TCommandEnabler& ce);
    void CeFileClose(TCommandEnabler& ce);

    // The document of the active view; null when there is none.
    virtual TDocument* GetCurrentDoc() const;
    const std::vector<TDocument*>& Documents() const { return docs_; }
    // Asks every document CanClose. → false when one refused.
    virtual bool CanClose();
    // Closes doc: its views go, then the document (deleted).
    bool CloseDoc(TDocument& doc);

    // A window-less timer: EvTimer(id) every milliseconds on the program's thread.
    bool SetTimer(unsigned id, unsigned milliseconds);
    bool KillTimer(unsigned id);
    virtual void EvTimer(unsigned timerId) {}

    const TResponseTable* GetResponseTable() const override;

private:
    friend class TDocument;
    friend class TView;
    friend class TDocTemplate;
    void viewClosing(TView& view);
    void docDestroyed(TDocument& doc);

    std::vector<TDocTemplate*> templates_;
    std::vector<TDocument*> docs_;
    TTimerSet timers_;
    bool closing_ = false;
};

} // namespace uiframe
