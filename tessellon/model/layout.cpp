#include "tessellon/model/layout.h"

namespace tessellon {

namespace {

const std::string* textAt(const PlistDict& dict, const std::string& key) {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.asString();
}

std::string textOrEmpty(const PlistDict& dict, const std::string& key) {
    const std::string* text = textAt(dict, key);
    return text ? *text : std::string();
}

const PlistArray* elementsOf(const PlistDict& raw) {
    auto it = raw.find("elements");
    return it == raw.end() ? nullptr : it->second.asArray();
}

} // namespace

std::string Widget::id() const { return textOrEmpty(raw, "displayIdentifier"); }

std::string Widget::gridSize() const { return textOrEmpty(raw, "gridSize"); }

PlistArray Widget::elements() const {
    const PlistArray* elements = elementsOf(raw);
    return elements ? *elements : PlistArray();
}

bool Widget::isStack() const {
    const PlistArray* elements = elementsOf(raw);
    return elements && !elements->empty();
}

std::vector<std::string> Widget::containerBundleIdentifiers() const {
    std::vector<std::string> result;
    if (isStack()) {
        // The stack's own top-level key is deliberately not read.
        for (const PlistValue& element : *elementsOf(raw)) {
            const PlistValue* container = element.find("containerBundleIdentifier");
            if (container && container->isString()) result.push_back(*container->asString());
        }
    } else if (const std::string* container = textAt(raw, "containerBundleIdentifier")) {
        result.push_back(*container);
    }
    return result;
}

std::string Widget::elementSummary() const {
    std::string summary = gridSize();
    if (!summary.empty()) summary += ' ';
    if (isStack()) {
        summary += "Smart Stack: ";
        bool first = true;
        for (const PlistValue& element : *elementsOf(raw)) {
            const PlistValue* identifier = element.find("widgetIdentifier");
            if (!identifier || !identifier->isString()) continue;
            if (!first) summary += " / ";
            summary += *identifier->asString();
            first = false;
        }
    } else {
        summary += "widget: ";
        if (const std::string* identifier = textAt(raw, "widgetIdentifier")) {
            summary += *identifier;
        } else if (const std::string* display = textAt(raw, "displayIdentifier")) {
            summary += *display;
        }
    }
    return summary;
}

} // namespace tessellon
