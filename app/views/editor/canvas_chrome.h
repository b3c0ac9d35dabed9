#pragma once

// The pieces around the page: arrows to the neighbouring pages and the row of numbered page
// tabs (each a drop target for the end of its page) with the add-page tab.

#include "app/editor/editor_model.h"
#include "app/views/editor/drop_highlight.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QSpinBox;
class QUndoStack;

namespace quorvane {

class EditorModel;

class PageArrowButton : public QToolButton {
    Q_OBJECT
public:
    PageArrowButton(QString systemImage, QString help, QWidget* parent = nullptr);
    const QString& systemImage() const { return systemImage_; }
    void setArrowDisabled(bool disabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemImage_;
};

class PageTabButton : public QPushButton {
    Q_OBJECT
public:
    PageTabButton(EditorModel* editor, int page, QUndoStack* undo, QWidget* parent = nullptr);
    int page() const { return page_; }
    // Whether the page shown is this tab's.
    bool isCurrent() const;
    bool targeted() const { return highlight_.on(); }
    // The accent dot of a page holding a search hit.
    bool showsSearchMarker() const;
    // As wide as its number needs, not as a text button.
    QSize sizeHint() const override;
    static int widthFor(const QString& label);
    // What a tab pressed says: "Page 2 of 3".
    static QString pageShownText(int page, int pages);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<EditorModel> editor_;
    int page_;
    QPointer<QUndoStack> undo_;
    DropHighlight highlight_{this};
};

class AddPageTab : public QPushButton {
    Q_OBJECT
public:
    AddPageTab(EditorModel* editor, QUndoStack* undo, QWidget* parent = nullptr);
    bool targeted() const { return highlight_.on(); }
    // At the device's page limit the tab stays in its place and in the Tab order, looks off,
    // adds nothing and says why: in its name, and read out when pressed.
    void setLimitReached(bool reached, std::int64_t maxPages);
    bool limitReached() const { return limitReached_; }
    static QString limitText(std::int64_t maxPages);
    // What is said once a page is added: "Page 3 added".
    static QString addedText(int pages);
    // Said when Undo takes away page `page`, the one added last.
    static QString removedText(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void addPage();

    QPointer<EditorModel> editor_;
    QPointer<QUndoStack> undo_;
    DropHighlight highlight_{this};
    bool limitReached_ = false;
    std::int64_t maxPages_ = 0;
};

// One line under the page: a numbered tab per page with the add-page tab beside them, or,
// when the tabs would not fit in the width given, a page-number field in their place.
class PageTabsView : public QWidget {
    Q_OBJECT
public:
    PageTabsView(EditorModel* editor, QUndoStack* undo, QWidget* parent = nullptr);
    ~PageTabsView() override;
    // Empty while the page-number field stands in for the tabs.
    std::vector<PageTabButton*> tabs() const;
    // Null while the page limit is reached.
    AddPageTab* addPageTab() const;
    // The widest the line may be (0: no limit).
    void setLineWidthLimit(int limit);
    // Whether the page-number field stands in for the tabs.
    bool compact() const;
    // Null until the row first needed it.
    QSpinBox* pageField() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // The widgets are brought up to date only when they are shown or asked about, so the
    // changes of one Connect (layout, then the width given, twice) build the row once.
    void settle() const;
    void flow();
    // The focus on a tab about to go waits on the row, unheard; whether it did.
    bool holdFocusOfTabsFrom(std::size_t first);
    // The tab of the page shown, or the page field when the row is compact.
    QWidget* shownPageControl() const;
    bool tabsFit(int pages) const;
    void showCurrentPage();

    QPointer<EditorModel> editor_;
    QPointer<QUndoStack> undo_;
    QHBoxLayout* row_;
    int lineWidthLimit_ = 0;
    bool dirty_ = true;
    bool settlePending_ = false;
    int flowedPages_ = -1;
    int flowedLimit_ = -1;
    std::int64_t flowedMaxPages_ = -1;
    bool compact_ = false;
    std::vector<QPointer<PageTabButton>> tabs_;
    AddPageTab* addPage_ = nullptr;
    QSpinBox* pageField_ = nullptr;
};

}  // namespace quorvane
