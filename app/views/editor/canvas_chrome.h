#pragma once

// The pieces around the page: arrows to the neighbouring pages and the row of numbered page
// tabs (each a drop target for the end of its page) with the add-page tab.

#include "app/editor/editor_model.h"
#include "app/views/editor/drop_highlight.h"

#include <QPointer>
#include <QUndoStack>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QScrollArea;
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
    QScrollArea* strip() const { return strip_; }

    // As wide as all the tabs; narrower when that is all there is room for.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void revealCurrentTab();
    bool overflows() const;

    QPointer<EditorModel> editor_;
    QPointer<QUndoStack> undo_;
    QHBoxLayout* outer_;
    QScrollArea* strip_;
    QWidget* rowWidget_;
    QHBoxLayout* row_;
    std::vector<QPointer<PageTabButton>> tabs_;
    AddPageTab* addPage_ = nullptr;
};

}  // namespace quorvane
