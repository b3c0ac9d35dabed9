#pragma once

// A compact text notation for layouts in compiler tests. A layout is a list of
// lines: the dock first, then one line per page. Tokens are separated by spaces:
//
//   com.a             an app
//   com.a=Mail        an app with a display name (no spaces in names)
//   Games{a,b/c}      a folder "Games" with interior pages [a, b] and [c]; Games{} has none
//   @w1:small         a widget with identifier w1 and grid size small; @w1 has no size
//   ?                 an entry of unrecognised shape
//
// `render` writes a layout back in the same notation, so expectations read like fixtures.

#include "support/layout_builder.h"
#include "tessellon/model/layout.h"
#include "tessellon/state/device_context.h"

#include <sstream>
#include <string>
#include <vector>

namespace fixture {

using Lines = std::vector<std::string>;

using namespace tessellon;

inline App parseApp(const std::string& token) {
    const auto eq = token.find('=');
    if (eq == std::string::npos) return build::app(token);
    return build::app(token.substr(0, eq), token.substr(eq + 1));
}

inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    return parts;
}

inline LayoutEntry parseEntry(const std::string& token) {
    if (token == "?") {
        PlistDict raw;
        raw["mystery"] = PlistValue::string("shape");
        return build::unknown(PlistValue::dict(raw));
    }
    if (token[0] == '@') {
        const auto colon = token.find(':');
        if (colon == std::string::npos) return build::widget("", token.substr(1));
        return build::widget(token.substr(colon + 1), token.substr(1, colon - 1));
    }
    if (const auto brace = token.find('{'); brace != std::string::npos) {
        Folder folder = build::folder(token.substr(0, brace), {});
        const std::string inside = token.substr(brace + 1, token.size() - brace - 2);
        if (inside.empty()) return folder;
        for (const auto& pageText : split(inside, '/')) {
            std::vector<App> apps;
            if (!pageText.empty())
                for (const auto& appText : split(pageText, ',')) apps.push_back(parseApp(appText));
            folder.pages.push_back(std::move(apps));
        }
        return folder;
    }
    return parseApp(token);
}

inline Page parsePage(const std::string& line) {
    Page page;
    std::istringstream in(line);
    std::string token;
    while (in >> token) page.entries.push_back(parseEntry(token));
    return page;
}

// The first line is the dock; the others are the pages.
inline HomeScreenLayout parse(const std::vector<std::string>& lines) {
    HomeScreenLayout layout;
    if (lines.empty()) return layout;
    layout.dock = parsePage(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) layout.pages.push_back(parsePage(lines[i]));
    return layout;
}

inline std::string renderApp(const App& app) {
    return app.displayName ? app.displayIdentifier + "=" + *app.displayName : app.displayIdentifier;
}

inline std::string renderEntry(const LayoutEntry& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return renderApp(*entry.app());
    case LayoutEntry::Kind::folder: {
        std::string text = entry.folder()->displayName + "{";
        const auto& pages = entry.folder()->pages;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            if (p > 0) text += "/";
            for (std::size_t i = 0; i < pages[p].size(); ++i) text += (i > 0 ? "," : "") + renderApp(pages[p][i]);
        }
        return text + "}";
    }
    case LayoutEntry::Kind::widget: {
        const Widget& w = *entry.widget();
        return "@" + w.id() + (w.gridSize().empty() ? "" : ":" + w.gridSize());
    }
    case LayoutEntry::Kind::unknown: return "?";
    }
    return "";
}

inline std::string renderPage(const Page& page) {
    std::string text;
    for (std::size_t i = 0; i < page.entries.size(); ++i) text += (i > 0 ? " " : "") + renderEntry(page.entries[i]);
    return text;
}

inline std::vector<std::string> render(const HomeScreenLayout& layout) {
    std::vector<std::string> lines{renderPage(layout.dock)};
    for (const auto& page : layout.pages) lines.push_back(renderPage(page));
    return lines;
}

// Every app of the layout, installed under its own name.
inline std::vector<InstalledApp> installedFrom(const HomeScreenLayout& layout) {
    std::vector<InstalledApp> apps;
    auto add = [&](const App& app) { apps.push_back(InstalledApp{app.displayIdentifier, app.displayName}); };
    std::vector<const Page*> sections{&layout.dock};
    for (const auto& page : layout.pages) sections.push_back(&page);
    for (const Page* page : sections) {
        for (const auto& entry : page->entries) {
            if (const App* app = entry.app()) add(*app);
            if (const Folder* folder = entry.folder())
                for (const auto& interior : folder->pages)
                    for (const auto& app : interior) add(app);
        }
    }
    return apps;
}

inline DeviceMetrics metrics() {
    DeviceMetrics m;
    m.columns = 4;
    m.rows = 6;
    m.dockCapacity = 4;
    m.maxPages = 15;
    m.folderColumns = 3;
    m.folderRows = 3;
    m.folderMaxPages = 15;
    return m;
}

// A context whose installed apps are the baseline's apps plus `extra`.
inline DeviceContext context(const std::vector<std::string>& baseline, std::vector<InstalledApp> extra = {}) {
    DeviceContext c;
    c.baseline = parse(baseline);
    c.metrics = metrics();
    auto installed = installedFrom(c.baseline);
    installed.insert(installed.end(), extra.begin(), extra.end());
    c.installedApps = std::move(installed);
    return c;
}

} // namespace fixture
