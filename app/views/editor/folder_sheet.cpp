#include "app/views/editor/folder_sheet.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"

#include "app/views/ui/spoken_text.h"

#include "app/editor/canvas_layout.h"
#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/drag_loop.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/grid_layout.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"

#include "tessellon/operations/layout_editing.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QUndoStack>

namespace quorvane {

namespace {

// One page of the folder's apps. Hidden as the sheet is rebuilt, it leaves the focus on its
// tile for the new one to take, instead of handing it to the next control of the sheet.
class FolderPageBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool focusNextPrevChild(bool next) override { return !isVisible() || QWidget::focusNextPrevChild(next); }
};

}  // namespace

namespace paint = editorpaint;
using tessellon::EntryLocation;

namespace {

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    ui::setText(label, text);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, paint::secondary());
    label->setPalette(pal);
    return label;
}

}  // namespace

// ---- retry button

RetryIconsButton::RetryIconsButton(EditorModel* editor, QWidget* parent) : QPushButton(parent), editor_(editor) {
    setAutoDefault(false);
    setIcon(paint::symbolIcon("arrow.clockwise", paint::primary(), 14));
    connect(this, &QPushButton::clicked, this, [this] {
        if (editor_) editor_->retryMissingIcons();
    });
    connect(&editor->icons(), &IconStore::trackerChanged, this, &RetryIconsButton::refresh);
    refresh();
}

int RetryIconsButton::missCount() const { return editor_ ? editor_->icons().tracker().missCount() : 0; }

QString RetryIconsButton::fullText() const { return "Retry Icons (" + QString::number(missCount()) + ")"; }

void RetryIconsButton::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    shownCount_ = -1;
    refresh();
}

int RetryIconsButton::compactSaving() const {
    const QFontMetrics fm(font());
    return fm.horizontalAdvance(fullText()) - fm.horizontalAdvance(QString::number(missCount()));
}

void RetryIconsButton::refresh() {
    const int n = missCount();
    // Every step of every icon's load comes here; only a new count changes the button.
    if (n == shownCount_) return;
    shownCount_ = n;
    ui::setText(this, compact_ ? QString::number(n) : fullText());
    ui::setAccessibleName(this, fullText());
    paint::setPlainToolTip(this,
                           QString::number(n) + " icon(s) could not be fetched from the device; fetch them again");
    setVisible(n >= 1);
}

// ---- drop zone

FolderDropZone::FolderDropZone(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setAcceptDrops(true);
    setMinimumHeight(44);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(paint::symbolIcon("arrow.up.forward.app", paint::primary(), 16).pixmap(16, 16));
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(paint::calloutFont());
    ui::row(this, {symbol, {label_, 1}}, {.spacing = 6, .margins = QMargins(8, 0, 8, 0)});
}

void FolderDropZone::setPageNumber(std::int64_t pageFromOne) {
    ui::setText(label_, "Drop an app here to move it to Page " + QString::number(pageFromOne));
}

QString FolderDropZone::text() const { return label_->text(); }

void FolderDropZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QColor fill = highlight_.on() ? paint::accent() : paint::primary();
    fill.setAlphaF(highlight_.on() ? 0.18f : 0.08f * 0.55f);
    p.fillPath(paint::roundedRect(r, 8), fill);
    if (highlight_.on()) {
        paint::strokeInside(p, r, 8, paint::accent(), 1.5);
    } else {
        QColor c = paint::primary();
        c.setAlphaF(0.4f * 0.55f);
        QPen pen(c, 1.5);
        pen.setDashPattern({5 / 1.5, 3 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(paint::roundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 7.25));
    }
}

void FolderDropZone::dragEnterEvent(QDragEnterEvent* event) { highlight_.enter(event); }

void FolderDropZone::dragLeaveEvent(QDragLeaveEvent*) { highlight_.leave(); }

void FolderDropZone::dropEvent(QDropEvent* event) {
    const auto token = highlight_.dropToken(event, bool(onDrop));
    if (!token) return;
    DropHighlight::settle(event, onDrop(*token));
}

// ---- sheet

FolderSheet::FolderSheet(EditorModel* editor, EntryLocation location, QUndoStack* undo, QWidget* parent)
    : QDialog(parent), editor_(editor), location_(location), undo_(undo), moveOutIndex_(drops::endIndex),
      pictures_(std::make_shared<TilePictures>()) {
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 380);
    missingLabel_ = new QLabel("Folder no longer exists.", this);
    missingLabel_->setTextFormat(Qt::PlainText);
    content_ = new QWidget(this);
    ui::column(this, {missingLabel_, {content_, 1}}, {.spacing = 12, .margin = 20});

    auto* header = buildHeader();
    auto* scroll = buildInterior();
    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* moveOut = buildMoveOut();
    ui::column(content_, {header, {scroll, 1}, divider, moveOut, buildFooter(editor)}, {.spacing = 12, .margin = 0});

    // First showing: the folder's name and the page the canvas shows.
    if (const auto* f = folder()) ui::setText(nameField_, QString::fromStdString(f->displayName));
    moveOutPage_ = editor->session().currentPage();

    connect(&editor->session(), &EditorSession::layoutChanged, this, &FolderSheet::refresh);
    connect(&editor->session(), &EditorSession::metricsChanged, this, &FolderSheet::refresh);
    connect(&editor->session(), &EditorSession::currentPageChanged, this, &FolderSheet::rebuildInterior);
    refresh();
}

void FolderSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The sheet opens on its apps, so their keys (Alt+D and the rest) act at once; the name
    // field, first in the Tab order, would take them as typing and select its text.
    if (!tiles_.empty() && tiles_.front()) tiles_.front()->setFocus(Qt::OtherFocusReason);
    else closeButton_->setFocus(Qt::OtherFocusReason);
}

QLayout* FolderSheet::buildHeader() {
    nameField_ = new QLineEdit(content_);
    ui::setPlaceholderText(nameField_, "Folder name");
    ui::setAccessibleName(nameField_, "Folder name");
    nameField_->setMaximumWidth(260);
    renameButton_ = new QPushButton("Rename", content_);
    renameButton_->setAutoDefault(false);
    summary_ = secondaryLabel(QString(), paint::bodyFont(), content_);
    connect(nameField_, &QLineEdit::textChanged, this, &FolderSheet::updateRenameEnabled);
    connect(nameField_, &QLineEdit::returnPressed, this, &FolderSheet::rename);
    connect(renameButton_, &QPushButton::clicked, this, &FolderSheet::rename);
    return ui::row({nameField_, renameButton_, ui::stretch(), summary_});
}

QWidget* FolderSheet::buildInterior() {
    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: Tab goes to the first app, the arrows among the rest.
    scroll->setFocusPolicy(Qt::NoFocus);
    interiorHost_ = new QWidget;
    interior_ = ui::column(interiorHost_, {}, {.spacing = 16, .margins = QMargins(0, 4, 0, 4)});
    scroll->setWidget(interiorHost_);
    return scroll;
}

// The destination pickers over the area an app is dropped on to leave the folder.
QLayout* FolderSheet::buildMoveOut() {
    // Each picker's label is its buddy, and its name: a screen reader and voice control use the
    // label's words, not the value the picker holds.
    ui::installSpokenText();
    auto* pageLabel = new QLabel("Move out", content_);
    pagePicker_ = new QComboBox(content_);
    pageLabel->setBuddy(pagePicker_);
    auto* positionLabel = new QLabel("Position", content_);
    positionPicker_ = new QComboBox(content_);
    positionLabel->setBuddy(positionPicker_);
    ui::setAccessibleName(pagePicker_, pageLabel->text());
    ui::setAccessibleName(positionPicker_, positionLabel->text());
    // The choice decides where Remove from Folder puts the app: it is said as it changes.
    ui::sayChoiceChanges(pagePicker_);
    ui::sayChoiceChanges(positionPicker_);
    positionPicker_->setMaximumWidth(300);
    dropZone_ = new FolderDropZone(content_);
    auto* note = secondaryLabel("The folder closes after the move. Changes stay in the editor until you apply them.",
                                paint::captionFont(), content_);
    connect(pagePicker_, &QComboBox::activated, this,
            [this](int i) { setMoveOutPage(pagePicker_->itemData(i).toLongLong()); });
    connect(positionPicker_, &QComboBox::activated, this,
            [this](int i) { setMoveOutIndex(positionPicker_->itemData(i).toLongLong()); });
    dropZone_->onDrop = [this](const QString& token) {
        QPointer<EditorModel> editor = editor_;
        if (!editor) return false;
        return editor->handleFolderDrop(token, location_, EntryLocation::page(moveOutPage_, moveOutIndex_), undo_);
    };
    auto* pickers = ui::row({pageLabel, pagePicker_, positionLabel, positionPicker_, ui::stretch()});
    return ui::column({pickers, dropZone_, note}, {.spacing = 8});
}

QLayout* FolderSheet::buildFooter(EditorModel* editor) {
    auto* hint = secondaryLabel("Drag to reorder, or choose a destination and drop an app in the area above.",
                                paint::captionFont(), content_);
    // Heard as the sheet opens: what the keys do, where the drawn hint tells the pointer's way.
    ui::setAccessibleName(
        hint,
        QStringLiteral(
            "On an app, Alt+Left or Alt+Right moves it one place; Alt+D moves it out of the folder, to the page and "
            "position chosen below; the Menu key or Shift+F10 shows its commands."));
    retry_ = new RetryIconsButton(editor, content_);
    closeButton_ = new QPushButton("Close", content_);
    closeButton_->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    return ui::row({hint, ui::stretch(), retry_, closeButton_});
}

const tessellon::Folder* FolderSheet::folder() const {
    if (!editor_ || !location_.isPage()) return nullptr;
    const auto& pages = editor_->session().layout().pages;
    if (location_.page() < 0 || std::size_t(location_.page()) >= pages.size()) return nullptr;
    const auto& entries = pages[std::size_t(location_.page())].entries;
    if (location_.index() < 0 || std::size_t(location_.index()) >= entries.size()) return nullptr;
    return entries[std::size_t(location_.index())].folder();
}

std::vector<EntryTileView*> FolderSheet::tiles() const {
    std::vector<EntryTileView*> out;
    for (const auto& t : tiles_)
        if (t) out.push_back(t);
    return out;
}

QStringList FolderSheet::pageCaptions() const { return captions_; }

QString FolderSheet::summaryText() const { return summary_->text(); }

void FolderSheet::refresh() {
    const auto* f = folder();
    missing_ = f == nullptr;
    missingLabel_->setVisible(missing_);
    content_->setVisible(!missing_);
    if (missing_) {
        // The folder was removed, moved or replaced: the sheet goes away on its own.
        QTimer::singleShot(0, this, [editor = editor_] {
            if (editor) editor->closeFolder();
        });
        return;
    }
    std::int64_t apps = 0;
    for (const auto& page : f->pages) apps += std::int64_t(page.size());
    const auto folderPages = std::int64_t(f->pages.size());
    ui::setText(summary_, QString::number(apps) +
                              (apps == 1 ? QStringLiteral(" app \u00B7 ") : QStringLiteral(" apps \u00B7 ")) +
                              QString::number(folderPages) +
                              (folderPages == 1 ? QStringLiteral(" page") : QStringLiteral(" pages")));
    // Screen readers and window lists name the sheet by its folder.
    ui::setWindowTitle(this, "Folder " + shownText(f->displayName));
    // Set off, the name reaches a screen reader as it is drawn, not reworded as the app's words.
    ui::setAccessibleName(this, "Folder " + isolated(QString::fromStdString(f->displayName)));
    pagePicker_->clear();
    const auto& pages = editor_->session().layout().pages;
    for (std::size_t i = 0; i < pages.size(); ++i)
        ui::addItem(pagePicker_, "Page " + QString::number(i + 1), qint64(i));
    pagePicker_->setCurrentIndex(pagePicker_->findData(qint64(moveOutPage_)));
    updateRenameEnabled();
    rebuildInterior();
    rebuildPositions();
}

void FolderSheet::rebuildInterior() {
    const auto* f = folder();
    if (!f) return;
    const auto focused = EntryTileView::holdFocus(tiles_);
    // The new tiles take the old ones' pictures where they look the same.
    pictures_->retire(tiles_);
    // The old tiles go once the focus is on a new one: a tile hidden with the focus in it makes
    // a screen reader read the whole sheet again before the tile that takes the focus.
    std::vector<QPointer<QWidget>> leaving(tiles_.begin(), tiles_.end());
    tiles_.clear();
    captions_.clear();
    // A page's list stays while the folder has that page: a tile moved within it is heard as
    // the same list's item, not as a list (and its sheet) come anew.
    const std::size_t pageCount = f->pages.size();
    while (pageBoxes_.size() > pageCount) {
        leaving.push_back(pageBoxes_.back());
        pageBoxes_.pop_back();
    }
    while (interior_->count() > 0) delete interior_->takeAt(0);
    columns_ = int(folderGridColumns(editor_->session().metrics().folderColumns));
    const int currentPage = editor_->session().currentPage();
    for (std::size_t fp = 0; fp < pageCount; ++fp) {
        if (fp == pageBoxes_.size() || !pageBoxes_[fp]) {
            auto* box = new FolderPageBox(interiorHost_);
            ui::column(box, {}, {.spacing = 6, .margin = 0});
            if (fp == pageBoxes_.size()) pageBoxes_.emplace_back(box);
            else pageBoxes_[fp] = box;
        }
        QWidget* pageBox = pageBoxes_[fp];
        auto* pageStack = static_cast<QVBoxLayout*>(pageBox->layout());
        while (auto* item = pageStack->takeAt(0)) {
            // The tiles are retired above; a caption goes with its item.
            if (QWidget* caption = item->widget()) dragloop::retire(caption);
            delete item;
        }
        if (f->pages.size() >= 2) {
            const QString caption = "Page " + QString::number(fp + 1);
            captions_ << caption;
            pageStack->addWidget(secondaryLabel(caption, paint::captionFont(), pageBox));
        }
        const QString folderName = "Folder " + shownText(f->displayName);
        markTileList(pageBox, f->pages.size() >= 2 ? folderName + ", page " + QString::number(fp + 1) : folderName);
        const auto& apps = f->pages[fp];
        std::vector<QWidget*> cells;
        for (std::size_t i = 0; i < apps.size(); ++i) {
            const auto at =
                EntryLocation::folder(location_.page(), location_.index(), std::int64_t(fp), std::int64_t(i));
            auto* tile = new EntryTileView(editor_, apps[i], at, QSizeF(76, 76), undo_, TileStyle{}, pageBox);
            tile->sharePictures(pictures_);
            tile->setFixedSize(76, 76);
            tile->setMoveOutDestination([sheet = QPointer<FolderSheet>(this), currentPage] {
                return sheet ? EntryLocation::page(sheet->moveOutPage_, sheet->moveOutIndex_)
                             : EntryLocation::page(currentPage, drops::endIndex);
            });
            cells.push_back(tile);
            tiles_.emplace_back(tile);
        }
        pageStack->addLayout(ui::grid(
            cells,
            {.columns = columns_, .spacing = 10, .minimumColumnWidth = 76, .alignment = Qt::AlignLeft | Qt::AlignTop}));
        interior_->addWidget(pageBox);
        pageBox->show();
        // Shown now, not on the layout's next turn, so the held focus goes straight to its tile.
        for (QWidget* cell : cells) cell->show();
    }
    interior_->addStretch(1);
    EntryTileView::makeTabStop(tiles());
    EntryTileView::placeHeldFocus(focused, tiles());
    // The dragged tile may be among these: it outlives the drag.
    for (const auto& gone : leaving) dragloop::retire(gone);
    // Reading order: the name, the apps, then the move-out controls.
    QWidget* previous = renameButton_;
    for (auto* tile : tiles()) {
        setTabOrder(previous, tile);
        previous = tile;
    }
    setTabOrder(previous, pagePicker_);
}

void FolderSheet::rebuildPositions() {
    positionPicker_->clear();
    ui::addItem(positionPicker_, "End of page", qint64(drops::endIndex));
    const auto& pages = editor_->session().layout().pages;
    if (moveOutPage_ >= 0 && std::size_t(moveOutPage_) < pages.size()) {
        const auto& entries = pages[std::size_t(moveOutPage_)].entries;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const auto& e = entries[k];
            QString name;
            if (e.isApp()) name = editor_->displayName(*e.app());
            else if (e.isFolder()) name = shownText(e.folder()->displayName);
            else if (e.isWidget()) name = editor_->widgetLabel(*e.widget()).title;
            else name = "Unknown item";
            ui::addItem(positionPicker_, "Before " + QString::number(k + 1) + ": " + name, qint64(k));
        }
    }
    positionPicker_->setCurrentIndex(std::max(0, positionPicker_->findData(qint64(moveOutIndex_))));
    dropZone_->setPageNumber(moveOutPage_ + 1);
}

void FolderSheet::setMoveOutPage(std::int64_t page) {
    if (moveOutPage_ != page) {
        moveOutPage_ = page;
        moveOutIndex_ = drops::endIndex;
    }
    pagePicker_->setCurrentIndex(pagePicker_->findData(qint64(moveOutPage_)));
    rebuildPositions();
}

void FolderSheet::setMoveOutIndex(std::int64_t index) {
    moveOutIndex_ = index;
    positionPicker_->setCurrentIndex(std::max(0, positionPicker_->findData(qint64(index))));
}

// The field shows the folder's name inert: only a name the person changed is written, so one
// the device holds is never replaced by how it was shown.
bool FolderSheet::nameChanged() const {
    const auto* f = folder();
    const QString name = nameField_->text();
    return f && !name.isEmpty() && name != shownName(QString::fromStdString(f->displayName));
}

void FolderSheet::updateRenameEnabled() { renameButton_->setEnabled(nameChanged()); }

void FolderSheet::rename() {
    const QString name = nameField_->text();
    if (!nameChanged() || !editor_) return;
    const auto at = location_;
    const std::string text = name.toStdString();
    const auto before = editor_->session().layout();
    editor_->edit(undo_, [&](tessellon::HomeScreenLayout& l) { tessellon::LayoutEdits::renameFolder(l, at, text); });
    // Return in the field leaves the focus where it is, and only the title changes: said.
    if (editor_ && editor_->session().layout() != before)
        ui::announce(this, QStringLiteral("Folder renamed to ") + shownText(text));
}

}  // namespace quorvane
