#pragma once

// The sheet of an open folder: rename it, reorder its apps by dragging, and move one app
// out onto a page of the home screen by menu or by dropping it on the drop zone.

#include <QObject>  // moc reads Qt's headers first or it trips over the standard library's

#include "app/editor/editor_model.h"
#include "app/views/editor/drop_highlight.h"
#include "tessellon/operations/entry_location.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QUndoStack>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QUndoStack;
class QVBoxLayout;

namespace tessellon {
struct Folder;
}

namespace quorvane {

class EditorModel;
class EntryTileView;
class TilePictures;

// "Retry Icons (n)": fetches every given-up icon again; hidden while nothing is missed.
class RetryIconsButton : public QPushButton {
    Q_OBJECT
public:
    explicit RetryIconsButton(EditorModel* editor, QWidget* parent = nullptr);
    int missCount() const;
    // The count alone beside the icon (the toolbar short of room); the whole text stays the
    // tooltip and the accessible name.
    void setCompact(bool compact);
    // Width the compact form saves.
    int compactSaving() const;

private:
    void refresh();
    QString fullText() const;
    QPointer<EditorModel> editor_;
    bool compact_ = false;
    // The count the button shows; -1 before the first refresh.
    int shownCount_ = -1;
};

// The area a dragged folder app is dropped on to leave the folder.
class FolderDropZone : public QWidget {
    Q_OBJECT
public:
    explicit FolderDropZone(QWidget* parent = nullptr);
    void setPageNumber(std::int64_t pageFromOne);
    QString text() const;
    bool targeted() const { return highlight_.on(); }
    std::function<bool(const QString& token)> onDrop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QLabel* label_;
    DropHighlight highlight_{this};
};

class FolderSheet : public QDialog {
    Q_OBJECT
public:
    FolderSheet(EditorModel* editor, tessellon::EntryLocation location, QUndoStack* undo, QWidget* parent = nullptr);

    const tessellon::EntryLocation& location() const { return location_; }
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* renameButton() const { return renameButton_; }
    QComboBox* moveOutPicker() const { return pagePicker_; }
    QComboBox* positionPicker() const { return positionPicker_; }
    FolderDropZone* dropZone() const { return dropZone_; }
    RetryIconsButton* retryButton() const { return retry_; }
    QPushButton* closeButton() const { return closeButton_; }
    std::vector<EntryTileView*> tiles() const;
    // The "Page n" captions shown over the interior pages.
    QStringList pageCaptions() const;
    QString summaryText() const;
    // Columns of the interior grid.
    int columnCount() const { return columns_; }
    bool folderMissing() const { return missing_; }

    std::int64_t moveOutIndex() const { return moveOutIndex_; }
    void setMoveOutPage(std::int64_t page);
    void setMoveOutIndex(std::int64_t index);

    void rename();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLayout* buildHeader();
    // The scrolling area the folder's pages are laid out in.
    QWidget* buildInterior();
    QLayout* buildMoveOut();
    QLayout* buildFooter(EditorModel* editor);
    void refresh();
    void rebuildInterior();
    void rebuildPositions();
    bool nameChanged() const;
    void updateRenameEnabled();
    const tessellon::Folder* folder() const;

    QPointer<EditorModel> editor_;
    tessellon::EntryLocation location_;
    QPointer<QUndoStack> undo_;
    std::int64_t moveOutPage_ = 0;
    std::int64_t moveOutIndex_;
    bool missing_ = false;
    int columns_ = 1;

    QWidget* content_ = nullptr;
    QLabel* missingLabel_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QLabel* summary_ = nullptr;
    QVBoxLayout* interior_ = nullptr;
    QWidget* interiorHost_ = nullptr;
    QComboBox* pagePicker_ = nullptr;
    QComboBox* positionPicker_ = nullptr;
    FolderDropZone* dropZone_ = nullptr;
    RetryIconsButton* retry_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    std::vector<QPointer<EntryTileView>> tiles_;
    std::vector<QPointer<QWidget>> pageBoxes_;
    std::shared_ptr<TilePictures> pictures_;
    QStringList captions_;
};

}  // namespace quorvane
