/*
 * Lays out the two sizes of empty-state notice. Each is a vertical column with equal stretches
 * above and below, so the symbol and texts sit centred in whatever height they are given. The full
 * view keeps its three labels so the description can be replaced later as plain or rich text, and
 * hidden when empty. The compact one is built once and handed back as a plain widget owned by
 * `parent`.
 */
#include "app/views/ui/content_unavailable_view.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/symbols.h"
#include "app/views/ui/wrapping_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvane::ui {

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& label, const QString& description,
                                               QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("symbol"));
    icon_->setAlignment(Qt::AlignCenter);
    // Rendered once, at construction, at 40 px in the secondary text colour and at the widget's
    // device pixel ratio.
    icon_->setPixmap(Symbols::pixmap(symbol, 40, secondary(palette()), devicePixelRatioF()));
    layout->addWidget(icon_);

    label_ = plainLabel(label, this);
    label_->setObjectName(QStringLiteral("label"));
    label_->setFont(weighted(title2Font(), QFont::Bold));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    layout->addWidget(label_);

    description_ = plainLabel(description, this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setFont(bodyFont());
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    // The description gets a palette of its own whose window text is the secondary colour taken
    // from this view's palette.
    QPalette pal = description_->palette();
    pal.setColor(QPalette::WindowText, secondary(palette()));
    description_->setPalette(pal);
    // An empty description is hidden so that the 8 px spacing is not left hanging under the label.
    description_->setVisible(!description.isEmpty());
    layout->addWidget(description_);
    layout->addStretch(1);
}

// The format is set before the text so the label parses the markup. An empty string hides the
// description, as in the constructor.
void ContentUnavailableView::setRichDescription(const QString& html) {
    description_->setTextFormat(Qt::RichText);
    description_->setText(html);
    description_->setVisible(!html.isEmpty());
}

// makePlain undoes any earlier rich description before the new text goes in, so the text is shown
// literally.
void ContentUnavailableView::setDescription(const QString& description) {
    makePlain(description_);
    setText(description_, description);
    description_->setVisible(!description.isEmpty());
}

QString ContentUnavailableView::label() const { return label_->text(); }
QString ContentUnavailableView::description() const { return description_->text(); }

QWidget* compactUnavailableView(const QString& symbol, const QString& title, const QString& description,
                                QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    column->addStretch(1);
    auto* picture = new SymbolView(symbol, 32, secondary(view->palette()), view);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    // The title wraps but cannot be selected. The description below it can, and is drawn in the
    // callout size and the secondary colour.
    auto* heading = wrappingLabel(title, weighted(title3Font(), QFont::DemiBold), std::nullopt, false, view);
    heading->setObjectName("unavailableTitle");
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* text = wrappingLabel(description, calloutFont(), secondary(view->palette()), true, view);
    text->setObjectName("unavailableDescription");
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
    return view;
}

}  // namespace quorvane::ui
