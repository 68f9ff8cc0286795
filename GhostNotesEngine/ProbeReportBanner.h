#pragma once

// The card under the notes toolbar that explains the result of the capture self-check, with
// the ways out when the notes showed up in the capture. It reads the controller's report and
// screens; its buttons call the controller.

#include "QuillvaneModels/GhostNotes.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace qv {

class GhostNotesController;
class IconButton;

class ProbeReportBanner : public QWidget {
    Q_OBJECT
public:
    struct Presentation {
        QString iconName;
        QColor colour;      // of the icon and the card's tint
        QString title;      // localised
        QString message;    // localised
        bool offersActions = false;
    };
    static Presentation presentation(StealthProbeStatus status);

    ProbeReportBanner(GhostNotesController* controller, QWidget* parent = nullptr);

    // Shows the report; the action row is rebuilt (the display count is read now).
    void setReport(const StealthProbeReport& report);
    StealthProbeStatus status() const { return m_status; }

    QString titleText() const;
    QString messageText() const;
    QColor tint() const { return m_tint; }
    // The action buttons on show, left to right (empty unless the notes were visible).
    QList<QPushButton*> actionButtons() const;
    IconButton* closeButton() const { return m_close; }

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GhostNotesController* m_controller;
    StealthProbeStatus m_status = StealthProbeStatus::unknown;
    QColor m_tint;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    IconButton* m_close = nullptr;
    QWidget* m_actions = nullptr;
    QHBoxLayout* m_actionsLayout = nullptr;
};

}  // namespace qv
