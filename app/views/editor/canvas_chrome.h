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
class QScrollArea;
class QVBoxLayout;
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<EditorModel> editor_;
    QPointer<QUndoStack> undo_;
    DropHighlight highlight_{this};
};

// The numbered tabs scroll sideways when they are wider than the room given (hundreds of
// pages), keeping the current page's tab in view; the add-page tab stays beside them.
class PageTabsView : public QWidget {
    Q_OBJECT
public:
    PageTabsView(EditorModel* editor, QUndoStack* undo, QWidget* parent = nullptr);
    std::vector<PageTabButton*> tabs() const;
    // Null while the page limit is reached.
    AddPageTab* addPageTab() const { return addPage_; }
    // The widest a line of tabs may be (0: no limit); tabs that do not fit go on to the next
    // line, so the row stays inside the screen outline around it. Beyond four lines the
    // lines scroll, the current page's tab kept in view.
    void setLineWidthLimit(int limit);
    int lineCount() const;
    QScrollArea* strip() const { return strip_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rebuild();
    // Puts the tabs and the add-page tab into lines within the limit.
    void flow();
    void revealCurrentTab();

    QPointer<EditorModel> editor_;
    QPointer<QUndoStack> undo_;
    QHBoxLayout* outer_ = nullptr;
    QScrollArea* strip_;
    QWidget* linesWidget_;
    QVBoxLayout* lines_;
    int lineWidthLimit_ = 0;
    std::vector<QPointer<PageTabButton>> tabs_;
    AddPageTab* addPage_ = nullptr;
};

}  // namespace quorvane
