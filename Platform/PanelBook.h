#pragma once

// The bookkeeping every implementation of the panel facility shares (the real one on X11 and the
// one in memory): one record per panel widget, found by the widget and forgotten when it is
// destroyed; the order panels were shown in; which panel is key and where its keyboard goes back
// to; and the answers that only read a record. The implementations add what reaches the window
// system. Main thread only.

#include "Platform/Panels.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::platform {

class PanelBook : public Panels {
public:
    using Panels::Panels;
    ~PanelBook() override;

    bool isPanel(const QWidget* panel) const final;
    std::optional<PanelOptions> options(const QWidget* panel) const final;
    QMargins frameMargins(const QWidget* panel) const final;
    bool isClickThrough(const QWidget* panel) const final;
    std::optional<QRegion> shape(const QWidget* panel) const final;
    bool acceptsFocus(const QWidget* panel) const final;
    bool isKey(const QWidget* panel) const final;
    void setExcludedFromCapture(QWidget* panel, bool excluded) final;
    bool isExcludedFromCapture(const QWidget* panel) const final;
    bool isShownOnScreen(const QWidget* panel) const final;

protected:
    struct Record {
        QPointer<QWidget> widget;
        PanelOptions options;
        bool clickThrough = false;
        std::optional<QRegion> shape;
        QMargins margins;
        bool acceptsFocus = false;
        bool key = false;
        bool excluded = false;
        std::uint64_t shownSequence = 0;
        std::uint32_t focusReturnsTo = 0;  // the window the keyboard goes back to (0: none)
        QColor firstFrame;
        bool onScreen = false;  // a curtain panel's first frame has reached the screen
        // Where the real facility watches for that: onScreen from the panel's own pixels read
        // back (with a compositing manager), whether it still watches, since when.
        bool seenByPixels = false;
        bool watching = false;
        qint64 watchedSince = 0;
        // abovePopups: the other clients' pop-ups it was shown over (looked for at the first
        // restack after each show).
        bool popupsPending = false;
        std::vector<std::uint32_t> popups;

        bool shown() const { return widget && widget->isVisible(); }
    };

    Record* find(const QWidget* panel);
    const Record* find(const QWidget* panel) const;
    // setUp()'s bookkeeping: a panel set up before only takes the new level (false); a new one
    // gets the panel widget flags and a record, its show and hide reach eventFilter(), and it is
    // forgotten when destroyed (true).
    bool record(QWidget* panel, const PanelOptions& options);
    // The panel was shown or ordered front: it stands above the panels of its level shown before.
    void markShown(Record& r) { r.shownSequence = ++m_sequence; }
    // makeKey()'s bookkeeping: `r` becomes the key panel in place of any other of ours, and takes
    // over the window that one would have handed the keyboard back to; none when no other panel
    // was key (the caller then names the window that has the keyboard now).
    std::optional<std::uint32_t> passKeyTo(Record& r);
    // The shown panels, bottom to top: the curtain layer under every overlay, then by level, then
    // in the order shown. `overlaysOnly` leaves the curtains out.
    std::vector<Record*> shownBottomToTop(bool overlaysOnly);
    std::vector<const Record*> shownBottomToTop(bool overlaysOnly) const;
    // Whether a panel of this kind is shown.
    bool anyShown(PanelKind kind) const;

    QHash<const QWidget*, Record> m_records;

private:
    std::uint64_t m_sequence = 0;
};

}  // namespace qv::platform
