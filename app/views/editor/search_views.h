#pragma once

// The editor's search: the field in the toolbar, the drop-down of hits over the canvas and
// its rows. All state lives in the editing session; these only show it and pass keys on.

#include <QObject>  // moc reads Qt's headers first or it trips over the standard library's

#include "app/editor/editor_model.h"
#include "tessellon/operations/layout_search.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace quorvane {

class EditorModel;

class SearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowLimit = int(EditorSearch::shownHitLimit);

    explicit SearchBar(EditorModel* editor, QWidget* parent = nullptr);
    ~SearchBar() override;
    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncFromModel();
    void clearSearch();

    // Where Escape hands the focus back: the control the person was on before the field.
    void returnFocus();

    QPointer<EditorModel> editor_;
    QLineEdit* field_;
    QToolButton* clear_;
    QPointer<QWidget> before_;
    std::optional<tessellon::EntryLocation> tileBefore_;
    QMetaObject::Connection focusWatch_;
};

// The room the toolbar leaves between its leading and trailing items, with the search bar
// centred on the window inside it (pushed aside only when the room is lopsided), so the
// field stays put when the items beside it change width.
class CentredSearchSlot : public QWidget {
public:
    CentredSearchSlot(SearchBar* bar, QWidget* parent = nullptr);
    SearchBar* bar() const { return bar_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Places the bar; called on every move and resize of the slot.
    void place();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SearchBar* bar_;
};

class SearchResultRow : public QWidget {
    Q_OBJECT
public:
    SearchResultRow(EditorModel* editor, tessellon::SearchHit hit, int index, QWidget* parent = nullptr);
    const tessellon::SearchHit& hit() const { return hit_; }
    // Rows are kept between keystrokes and given the hit now shown in their place.
    void setHit(tessellon::SearchHit hit);
    bool selected() const;
    // Repaints when the selection moved onto or off this row.
    void refreshSelection();
    // Repaints what the row draws on, inside the drop-down's edge (so nothing beneath is drawn).
    void repaintBody();
    // The second line of the row.
    QString detail() const;
    // Jumps to the hit, as a click does.
    void activate();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Everything the row draws lies in it.
    QRect bodyRect() const;

    QPointer<EditorModel> editor_;
    tessellon::SearchHit hit_;
    int index_;
    bool paintedSelected_ = false;
};

// While it fades, a graphics effect draws the drop-down with its shadow at the fade's opacity.
// Once fully shown it drops the effect (which would draw the whole drop-down again for any row
// that changes) and is opaque inside its rounded edge, so what lies beneath is not painted for
// its rows; a sibling beneath it draws the shadow and the edge from pictures made once per size.
class SearchResultsOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SearchResultsOverlay(EditorModel* editor, QWidget* parent = nullptr);
    ~SearchResultsOverlay() override;
    std::vector<SearchResultRow*> rows() const;
    // Appears or disappears with a fade; hidden once it has faded out.
    void setShown(bool shown);
    // How far faded in: 0 clear, 1 fully drawn.
    double fade() const { return fade_; }
    static constexpr int fadeMilliseconds = 200;
    // "No matches" or the "N more… keep typing to narrow" footer; empty when neither shows.
    QString noteText() const;
    // Shown without the fading effect, opaque inside its edge, its shadow drawn beneath it.
    bool settled() const { return !effect_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pictures;
    class FadingShadow;
    class Backdrop;

    void rebuild();
    // Tells a screen reader of a new count of matches, and of the selection moving along the rows.
    void speakResult();
    void followSelection();
    void speakSelection();
    void setFade(double fade);
    void settle();
    void unsettle();
    // The mask and the backdrop's place after a change of size, place or colours.
    void refreshSettled();
    const Pictures& pictures() const;

    QPointer<EditorModel> editor_;
    double fade_ = 1;
    // Present while the drop-down is not settled.
    FadingShadow* effect_ = nullptr;
    // Made when first settled, in the same parent.
    QPointer<Backdrop> backdrop_;
    mutable std::unique_ptr<Pictures> pictures_;
    QVariantAnimation* fading_;
    bool shown_ = false;
    QVBoxLayout* column_;
    // The first `shownRows_` show hits; the rest wait hidden for a longer list.
    std::vector<QPointer<SearchResultRow>> rows_;
    std::size_t shownRows_ = 0;
    // Made when first needed, then hidden while no note shows.
    QLabel* note_ = nullptr;
    // The note's text with its digits as 0, its font and margins, when its height was measured.
    QString noteShape_;
    // The query and row selected when the result came or Up and Down last moved, and the
    // query and row a screen reader was last told of.
    QString selectionQuery_;
    int selectionIndex_ = -1;
    std::pair<QString, int> spokenSelection_{QString(), -1};
};

}  // namespace quorvane
