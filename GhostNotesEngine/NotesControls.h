#pragma once

// Small controls of the notes panel: the chrome-less icon button and the status dot of the
// capture self-check.

#include "QuillvaneModels/GhostNotes.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

class QTimer;

namespace qv {

// A button without chrome: an icon centred in a frame (20 × 20 by default) that takes clicks
// over its whole area, with a help text (tooltip).
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString& iconName, const QString& help, QWidget* parent = nullptr);

    void setIconName(const QString& name);
    QString iconName() const { return m_icon; }
    void setIconColour(const QColor& colour);
    void setIconSide(double side);
    void setFrameSide(int side);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_colour;
    double m_iconSide = 13;
    int m_frame = 20;
};

// The light that shows the result of the last self-check: a 9 × 9 circle with a glow in a
// 16 × 16 frame, or a spinning indicator while a check runs. It is the label of the
// self-check button.
class StatusDot : public QAbstractButton {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);

    void setState(bool probing, const std::optional<StealthProbeReport>& report);
    bool isProbing() const { return m_probing; }
    // White at 0.45 without a report or for `unknown`; green hidden, orange visible, gray
    // otherwise.
    static QColor colourFor(const std::optional<StealthProbeReport>& report);
    QColor colour() const { return m_colour; }

    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_probing = false;
    QColor m_colour;
    QTimer* m_spin = nullptr;
    int m_angle = 0;
};

}  // namespace qv
