#include "GhostNotesEngine/ProbeReportBanner.h"

#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/NotesControls.h"
#include "GhostNotesEngine/NotesIcons.h"
#include "GhostNotesEngine/NotesStyle.h"
#include "QuillvaneModels/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {
namespace {
constexpr int outerSide = 10, outerBottom = 4, inner = 10;
}

ProbeReportBanner::Presentation ProbeReportBanner::presentation(StealthProbeStatus status) {
    switch (status) {
    case StealthProbeStatus::hiddenInFullDisplayCapture:
        return {QStringLiteral("checkmark-shield-fill"), NotesStyle::green(),
                L(QStringLiteral("Hidden from full-screen capture on this computer")),
                L(QStringLiteral("A full-display capture just now did not include these notes.")), false};
    case StealthProbeStatus::visibleInFullDisplayCapture:
        return {QStringLiteral("exclamation-triangle-fill"), NotesStyle::orange(),
                L(QStringLiteral("Visible when you share your entire screen")),
                L(QStringLiteral("On Linux (X11), every app that shares or records the entire screen can see these "
                                 "notes. Share a single window instead, keep the notes on a display you don't share, "
                                 "or hide them with Ctrl+Alt+Super+H.")),
                true};
    case StealthProbeStatus::permissionRequired:
        return {QStringLiteral("question-circle-fill"), NotesStyle::gray(),
                L(QStringLiteral("Screen capture is not available for the check")),
                L(QStringLiteral("The check needs an X11 session in which the screen can be captured.")), false};
    case StealthProbeStatus::failed:
    case StealthProbeStatus::unknown:
        break;
    }
    return {QStringLiteral("question-circle-fill"), NotesStyle::gray(), L(QStringLiteral("The check could not run")),
            L(QStringLiteral("Show the notes on screen and try again.")), false};
}

ProbeReportBanner::ProbeReportBanner(GhostNotesController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerSide + inner, inner, outerSide + inner, outerBottom + inner);
    outer->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    m_title = new QLabel(this);
    m_title->setFont(NotesStyle::font(12, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_close = new IconButton(QStringLiteral("xmark"), QString(), this);
    m_close->setIconSide(9);
    m_close->setFrameSide(16);
    m_close->setIconColour(NotesStyle::white(0.6));
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_controller->setShowsProbeReport(false); });
    titleRow->addWidget(m_icon, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    titleRow->addWidget(m_close, 0, Qt::AlignVCenter);
    outer->addLayout(titleRow);

    m_message = new QLabel(this);
    m_message->setFont(NotesStyle::font(11));
    m_message->setWordWrap(true);
    outer->addWidget(m_message);

    m_actions = new QWidget(this);
    m_actionsLayout = new QHBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    m_actionsLayout->setSpacing(8);
    outer->addWidget(m_actions);

    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(pal);
    pal.setColor(QPalette::WindowText, NotesStyle::white(0.75));
    m_message->setPalette(pal);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void ProbeReportBanner::setReport(const StealthProbeReport& report) {
    m_status = report.status;
    const Presentation p = presentation(report.status);
    m_tint = p.colour;
    m_icon->setPixmap(NotesIcons::pixmap(p.iconName, 14, p.colour, devicePixelRatioF()));
    m_title->setText(p.title);
    m_message->setText(p.message);

    while (QLayoutItem* item = m_actionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (p.offersActions) {
        const auto addButton = [this](const QString& text, auto action) {
            auto* b = new QPushButton(text, m_actions);
            b->setFont(NotesStyle::font(11));
            b->setFocusPolicy(Qt::NoFocus);
            b->setStyleSheet(QStringLiteral(
                "QPushButton { color: white; background: rgba(255,255,255,40); border: 1px solid rgba(255,255,255,60);"
                " border-radius: 5px; padding: 2px 8px; }"
                "QPushButton:pressed { background: rgba(255,255,255,80); }"));
            connect(b, &QPushButton::clicked, this, action);
            m_actionsLayout->addWidget(b);
        };
        if (m_controller->hasSecondaryDisplay())
            addButton(L(QStringLiteral("Move to the other display")), [this] { m_controller->moveToSecondaryDisplay(); });
        addButton(L(QStringLiteral("Hide now (Ctrl+Alt+Super+H)")), [this] { m_controller->hideImmediately(); });
        m_actionsLayout->addStretch(1);
    }
    m_actions->setVisible(p.offersActions);
    updateGeometry();
    update();
}

QString ProbeReportBanner::titleText() const { return m_title->text(); }
QString ProbeReportBanner::messageText() const { return m_message->text(); }

QList<QPushButton*> ProbeReportBanner::actionButtons() const {
    if (!m_actions->isVisibleTo(this)) return {};
    return m_actions->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

int ProbeReportBanner::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void ProbeReportBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(outerSide, 0, -outerSide, -outerBottom);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    p.fillPath(path, NotesStyle::withAlpha(m_tint, 0.18));
}

}  // namespace qv
