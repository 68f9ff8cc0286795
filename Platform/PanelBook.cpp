#include "Platform/PanelBook.h"

#include "Platform/PanelWidgets.h"

#include <algorithm>

namespace qv::platform {

PanelBook::~PanelBook() {
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->widget) it->widget->removeEventFilter(this);
}

PanelBook::Record* PanelBook::find(const QWidget* panel) {
    auto it = m_records.find(panel);
    return (it == m_records.end() || !it->widget) ? nullptr : &*it;
}

const PanelBook::Record* PanelBook::find(const QWidget* panel) const {
    auto it = m_records.constFind(panel);
    return (it == m_records.cend() || !it->widget) ? nullptr : &*it;
}

bool PanelBook::record(QWidget* panel, const PanelOptions& options) {
    if (Record* r = find(panel)) {
        r->options.level = options.level;
        return false;
    }
    applyPanelWidgetFlags(panel, options);
    Record r;
    r.widget = panel;
    r.options = options;
    if (panel->isVisible()) r.shownSequence = ++m_sequence;
    m_records.insert(panel, r);
    panel->installEventFilter(this);
    connect(panel, &QObject::destroyed, this, [this, panel] { m_records.remove(panel); });
    return true;
}

std::optional<std::uint32_t> PanelBook::passKeyTo(Record& r) {
    std::optional<std::uint32_t> previous;
    for (Record& other : m_records) {
        if (other.key) {
            previous = other.focusReturnsTo;
            other.key = false;
        }
    }
    r.key = true;
    return previous;
}

std::vector<PanelBook::Record*> PanelBook::shownBottomToTop(bool overlaysOnly) {
    std::vector<Record*> shown;
    for (Record& r : m_records)
        if (r.shown() && !(overlaysOnly && r.options.kind == PanelKind::curtain)) shown.push_back(&r);
    std::sort(shown.begin(), shown.end(), [](const Record* a, const Record* b) {
        const bool aCurtain = a->options.kind == PanelKind::curtain, bCurtain = b->options.kind == PanelKind::curtain;
        if (aCurtain != bCurtain) return aCurtain;  // the curtain layer lies under every overlay
        if (a->options.level != b->options.level) return a->options.level < b->options.level;
        return a->shownSequence < b->shownSequence;
    });
    return shown;
}

std::vector<const PanelBook::Record*> PanelBook::shownBottomToTop(bool overlaysOnly) const {
    const std::vector<Record*> shown = const_cast<PanelBook*>(this)->shownBottomToTop(overlaysOnly);
    return {shown.begin(), shown.end()};
}

bool PanelBook::anyShown(PanelKind kind) const {
    return std::any_of(m_records.cbegin(), m_records.cend(),
                       [kind](const Record& r) { return r.shown() && r.options.kind == kind; });
}

bool PanelBook::isPanel(const QWidget* panel) const { return find(panel) != nullptr; }

std::optional<PanelOptions> PanelBook::options(const QWidget* panel) const {
    const Record* r = find(panel);
    if (!r) return std::nullopt;
    return r->options;
}

QMargins PanelBook::frameMargins(const QWidget* panel) const {
    const Record* r = find(panel);
    return r ? r->margins : QMargins();
}

bool PanelBook::isClickThrough(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->clickThrough;
}

std::optional<QRegion> PanelBook::shape(const QWidget* panel) const {
    const Record* r = find(panel);
    return r ? r->shape : std::nullopt;
}

bool PanelBook::acceptsFocus(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->acceptsFocus;
}

bool PanelBook::isKey(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->key;
}

void PanelBook::setExcludedFromCapture(QWidget* panel, bool excluded) {
    if (Record* r = find(panel)) r->excluded = excluded;
}

bool PanelBook::isExcludedFromCapture(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->excluded;
}

bool PanelBook::isShownOnScreen(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->onScreen;
}

}  // namespace qv::platform
