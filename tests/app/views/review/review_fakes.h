#pragma once

#include "app/review/review_editor.h"
#include "app/views/ui/screen_fit.h"
#include "app/views/ui/symbol_view.h"

#include "tessellon/model/device_metrics.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/verification/write_plan.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// An editing session as far as the review sheets see it.
class FakeReviewEditor : public ReviewEditor {
public:
    QString device = "Ann's iPhone";
    std::map<std::string, QImage> icons;
    std::vector<std::string> requested;
    bool isBusy = false;
    // Four columns, as a phone draws its pages; folders three across.
    tessellon::DeviceMetrics metrics{.columns = 4, .rows = 6, .dockCapacity = 4, .maxPages = 15, .folderColumns = 3};
    std::optional<tessellon::WritePlan> plan;
    std::optional<tessellon::WriteReport> report;
    std::vector<tessellon::WritePlan> executed;
    int executeCalls = 0;

    // The name table: what an app is called when its record names nothing.
    std::string namedPrefix = "Named ";
    std::string shownPrefix = "Shown ";

    QString deviceName() const override { return device; }
    std::string name(const tessellon::ChangeSubject& subject) const override {
        if (subject.kind() == tessellon::ChangeSubject::Kind::app) return namedPrefix + subject.displayIdentifier();
        return subject.label();
    }
    QString displayName(const tessellon::App& app) const override {
        return QString::fromStdString(app.displayName.value_or(shownPrefix + app.displayIdentifier));
    }
    // A new name table arrives, as the device's app list does.
    void rename(std::string named, std::string shown) {
        namedPrefix = std::move(named);
        shownPrefix = std::move(shown);
        emit changed();
    }
    tessellon::DeviceMetrics gridMetrics() const override { return metrics; }
    QImage icon(const std::string& id) override {
        requested.push_back(id);
        auto it = icons.find(id);
        return it == icons.end() ? QImage() : it->second;
    }
    bool busy() const override { return isBusy; }
    bool hasPlan() const override { return plan.has_value(); }
    void execute(const tessellon::WritePlan& p) override {
        ++executeCalls;
        if (isBusy) return;
        plan.reset();
        emit planChanged();
        executed.push_back(p);
    }
    void clearPlan() override {
        if (!plan) return;
        plan.reset();
        emit planChanged();
    }
    bool hasReport() const override { return report.has_value(); }
    void clearReport() override {
        if (!report) return;
        report.reset();
        emit reportChanged();
    }
    // The snapshots asked for, and whether the report was already gone each time.
    std::vector<std::pair<tessellon::Snapshot, bool>> restored;
    void restoreSnapshot(const tessellon::Snapshot& snapshot) override {
        restored.emplace_back(snapshot, !report.has_value());
    }
    void setBusy(bool busy) {
        isBusy = busy;
        emit changed();
    }

    void publishIcon(const std::string& id, QColor color) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(color);
        icons[id] = image;
        emit changed();
    }
};

// Widgets of a class without its own meta-object, optionally by object name.
template <class T>
QList<T*> childrenOf(const QObject* root, const QString& name = {}) {
    QList<T*> out;
    for (auto* widget : root->findChildren<QWidget*>(name))
        if (auto* match = dynamic_cast<T*>(widget)) out << match;
    return out;
}

template <class T>
T* childOf(const QObject* root, const QString& name = {}) {
    const auto all = childrenOf<T>(root, name);
    return all.isEmpty() ? nullptr : all.front();
}

template <class T, class P>
QList<T*> childrenOf(const std::unique_ptr<P>& root, const QString& name = {}) {
    return childrenOf<T>(root.get(), name);
}

template <class T, class P>
T* childOf(const std::unique_ptr<P>& root, const QString& name = {}) {
    return childOf<T>(root.get(), name);
}

// The texts of the labels under `root` that would be shown with it, in widget order.
inline QStringList shownTexts(const QWidget* root) {
    QStringList out;
    for (const auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) out << label->text();
    return out;
}

inline bool showsText(const QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

// The symbols drawn under `root`.
inline QStringList shownSymbols(const QWidget* root) {
    QStringList out;
    for (const auto* view : childrenOf<ui::SymbolView>(root))
        if (view->isVisibleTo(root)) out << view->symbolName();
    return out;
}

inline QColor textColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Opens a sheet as the window's sheet presenter does and waits until it is on screen.
template <class Sheet>
std::unique_ptr<Sheet> opened(std::unique_ptr<Sheet> sheet) {
    ui::keepOnScreen(sheet.get());
    sheet->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    return sheet;
}

}  // namespace quorvane::testing
