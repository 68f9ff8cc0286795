// shot-links: PrivacyMaskEngine Platform
// Screenshots of the privacy masks: the three looks over a document, the solid look with and
// without its label, the hover toolbars of a manual and an automatic mask, both context menus,
// and the drawing overlay with its hint and with a selection.
#include "Platform/Fake/FakePlatform.h"
#include "PrivacyMaskEngine/FrostedGlass.h"
#include "PrivacyMaskEngine/MaskContentView.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "PrivacyMaskEngine/MaskSelectionOverlay.h"
#include "ShotSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

using namespace qv;

namespace {

// A page of a text editor: the surroundings the masks sit on.
class Document : public QWidget {
public:
    explicit Document(QSize size) { resize(size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(250, 250, 247));
        p.fillRect(QRect(0, 0, width(), 28), QColor(226, 230, 236));
        p.fillRect(QRect(0, 28, 150, height()), QColor(38, 44, 56));
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(13);
        p.setFont(mono);
        const QStringList lines = {
            "# deployment settings", "region = eu-west-1", "export GITHUB_TOKEN=ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE",
            "aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "contact = jane.doe@example.com", "replicas = 3",
            "stripe_key = sk_live_4eC39HqLyjWDarjtT1zdp7dc", "timeout = 30s", "card = 4111 1111 1111 1111",
            "log_level = info"};
        for (int i = 0; i < lines.size(); ++i) {
            p.setPen(i % 3 == 0 ? QColor(110, 120, 130) : QColor(40, 44, 52));
            p.drawText(QPointF(170, 56 + i * 24), lines[i]);
        }
        QFont sans;
        sans.setPixelSize(12);
        p.setFont(sans);
        p.setPen(QColor(200, 206, 216));
        for (int i = 0; i < 6; ++i) p.drawText(QPointF(16, 56 + i * 24), QStringLiteral("file-%1.conf").arg(i + 1));
    }
};

QImage grabWidget(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    return image;
}

// Places a mask view over the document at a rectangle (top-left widget coordinates).
MaskContentView* placeMask(Document& doc, const QImage& page, QRect at, RedactionStyle style, MaskSource source,
                           std::optional<QString> label = std::nullopt) {
    auto* view = new MaskContentView(Size{double(at.width()), double(at.height())}, style, source, 0x5eedULL + at.x(), &doc);
    view->setCategoryLabel(label);
    view->setGeometry(at);
    if (style == RedactionStyle::frostedBlur) {
        // The same glass the manager makes: only the band around the mask, never what it covers.
        const double h = page.height();
        const Rect mask(at.x(), h - at.y() - at.height(), at.width(), at.height());
        const Rect area = FrostedGlass::bandArea(mask).intersected(Rect(0, 0, page.width(), h));
        const QImage band = page.copy(QRect(int(area.minX()), int(h - area.maxY()), int(area.width()), int(area.height())));
        view->setBackdrop(FrostedGlass::render(band, area, mask, {mask}, at.size() * 2));
    }
    view->show();
    return view;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    bool ok = true;

    // The three looks over the document, and the solid look with and without its label.
    {
        Document doc(QSize(720, 290));
        const QImage page = grabWidget(doc);
        placeMask(doc, page, QRect(322, 89, 322, 22), RedactionStyle::frostedBlur, MaskSource::autoOCR);
        placeMask(doc, page, QRect(322, 113, 165, 22), RedactionStyle::heavyPixelate, MaskSource::autoOCR);
        placeMask(doc, page, QRect(244, 137, 165, 22), RedactionStyle::frostedBlur, MaskSource::manual);
        placeMask(doc, page, QRect(266, 178, 262, 32), RedactionStyle::solidRedaction, MaskSource::autoOCR,
                  SensitiveCategories::shortLabel(SensitiveCategory::apiKey));
        placeMask(doc, page, QRect(221, 233, 157, 22), RedactionStyle::solidRedaction, MaskSource::manual);
        ok &= shots::saveBoth(doc, dir, QStringLiteral("mask-looks"));
    }

    // Hover toolbars: a manual mask (material, pin, remove) and an automatic one (no pin).
    for (const auto source : {MaskSource::manual, MaskSource::autoOCR}) {
        Document doc(QSize(700, 150));
        const QImage page = grabWidget(doc);
        MaskContentView* view = placeMask(doc, page, QRect(318, 83, 336, 32), RedactionStyle::heavyPixelate, source);
        view->pointerEntered();
        ok &= shots::saveBoth(doc, dir, source == MaskSource::manual ? QStringLiteral("mask-toolbar-manual")
                                                                     : QStringLiteral("mask-toolbar-auto"));
    }

    // Both context menus, made by the manager.
    {
        platform::FakePlatform fake;
        MaskOverlayManager manager(fake.services(), fake.clock);
        const PrivacyMask manual = manager.addManual(Rect(100, 100, 200, 40), RedactionStyle::frostedBlur, true);
        const QUuid autoId = QUuid::createUuid();
        manager.addAuto(autoId, Rect(100, 300, 200, 40), SensitiveCategory::apiKey, QStringLiteral("abc"),
                        RedactionStyle::solidRedaction);
        for (const auto& [id, name] : {std::pair{manual.id, QStringLiteral("mask-menu-manual")},
                                       std::pair{autoId, QStringLiteral("mask-menu-auto")}}) {
            QWidget frame;
            QMenu* menu = manager.buildContextMenu(id);  // owned by the frame below
            menu->adjustSize();
            frame.resize(menu->sizeHint() + QSize(16, 16));
            frame.setStyleSheet(QStringLiteral("background: #d9dde3"));
            menu->setParent(&frame, Qt::Widget);
            menu->move(8, 8);
            menu->show();
            ok &= shots::saveBoth(frame, dir, name);
        }
        manager.removeAll();
    }

    // The drawing overlay on a display: the hint, then a selection with its size label.
    {
        Document doc(QSize(900, 500));
        const QImage page = grabWidget(doc);
        for (const bool selecting : {false, true}) {
            SelectionView view;
            view.resize(900, 500);
            view.setFrozenBackdrop(page);
            if (selecting) {
                view.start = Point{322, 500 - 86.0};
                view.current = Point{648, 500 - 110.0};
            }
            ok &= shots::saveBoth(view, dir, selecting ? QStringLiteral("mask-drawing-selection")
                                                       : QStringLiteral("mask-drawing-hint"));
        }
    }
    return ok ? 0 : 1;
}
